// The ICP-Brasil policy-name table and its numeric OID ordering.
#include "sign/PolicyNames.hpp"

#include "sign/WideConverter.hpp"

#include <iterator>
#include <optional>
#include <vector>

namespace quolen::sign {

namespace {

// Sorted by oidLess. Names are UTF-8 bytes held one per wide code unit, so
// narrowing them with wideConverter yields UTF-8 text; each non-ASCII byte is a
// literal of its own so that no hexadecimal escape swallows the next letter.
// Some names end in a space or hold two spaces: they are kept as published.
const PolicyRow table[] = {
    {L"2.16.76.1.1", L"DPC"},
    {L"2.16.76.1.1.0", L"DPC da AC Raiz"},
    {L"2.16.76.1.1.1", L"DPC da AC Presid" L"\xC3" L"\xAA" L"ncia"},
    {L"2.16.76.1.1.2", L"DPC da AC Serpro"},
    {L"2.16.76.1.1.3", L"DPC da QUOLEN Autoridade Certificadora Principal - ACP"},
    {L"2.16.76.1.1.4", L"DPC da QUOLEN Autoridade Certificadora - AC"},
    {L"2.16.76.1.1.5", L"DPC da AC CertiSign na ICP-Brasil"},
    {L"2.16.76.1.1.6", L"DPC da AC CertiSign SPB na ICP-Brasil"},
    {L"2.16.76.1.1.7", L"DPC da QUOLEN Certificadora Digital"},
    {L"2.16.76.1.1.8", L"DPC da AC SRF"},
    {L"2.16.76.1.1.9", L"DPC da AC CAIXA"},
    {L"2.16.76.1.1.10", L"DPC da AC CAIXA IN"},
    {L"2.16.76.1.1.11", L"DPC da AC CAIXA PJ"},
    {L"2.16.76.1.1.12", L"DPC da AC CAIXA PF"},
    {L"2.16.76.1.1.13", L"DPC da AC SERPRO SRF"},
    {L"2.16.76.1.1.14", L"DPC da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla"},
    {L"2.16.76.1.1.15", L"DPC da Autoridade Certificadora CertiSign para Secretaria da Receita Federal"},
    {L"2.16.76.1.1.16", L"DPC da AC QUOLEN SRF"},
    {L"2.16.76.1.1.17", L"DPC da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.1.18", L"DPC da Autoridade Certificadora PRODEMGE"},
    {L"2.16.76.1.1.19", L"DPC da Autoridade Certificadora do Sistema Justi" L"\xC3" L"\xA7" L"a Federal - AC-JUS"},
    {L"2.16.76.1.1.20", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora do SERPRO Final - DPC SERPRO ACF"},
    {L"2.16.76.1.1.21", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora SINCOR "},
    {L"2.16.76.1.1.22", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora Imprensa Oficial SP SRF"},
    {L"2.16.76.1.1.23", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da AC FENACOR"},
    {L"2.16.76.1.1.24", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora SERPRO-JUS"},
    {L"2.16.76.1.1.25", L"DPC da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.1.26", L"DPC da Autoridade Certificadora Imprensa Oficial SP (AC IMESP)"},
    {L"2.16.76.1.1.27", L"DPC da Autoridade Certificadora PRODEMGE SRF"},
    {L"2.16.76.1.1.28", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora CertSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.1.29", L"DPC da AC QUOLEN JUS"},
    {L"2.16.76.1.1.30", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora PETROBRAS"},
    {L"2.16.76.1.1.31", L"VAGO"},
    {L"2.16.76.1.1.32", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora SINCOR para a Secretaria da Receita Federal"},
    {L"2.16.76.1.1.33", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora Certisign FENACON SRF para a Secretaria da Receita Federal"},
    {L"2.16.76.1.1.34", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora  Notarial para a Secretaria da Receita Federal"},
    {L"2.16.76.1.1.35", L"Declara" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o de Pr" L"\xC3" L"\xA1" L"ticas de Certifica" L"\xC3" L"\xA7" L"\xC3" L"\xA3" L"o da Autoridade Certificadora Brasileira de Registros para a Secretaria da Receita Federal"},
    {L"2.16.76.1.2", L"PC"},
    {L"2.16.76.1.2.1", L"A1"},
    {L"2.16.76.1.2.1.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da ACSERPRO para certificados SERPRO-SPB - PC SERPRO-SPB"},
    {L"2.16.76.1.2.1.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados para certificados da QUOLEN Autoridade Certificadora"},
    {L"2.16.76.1.2.1.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora da Presid" L"\xC3" L"\xAA" L"ncia da Rep" L"\xC3" L"\xBA" L"blica - PCA1"},
    {L"2.16.76.1.2.1.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado da Autoridade Certificadora CertiSign Certificadora Digital para o Sistema de Pagamentos Brasileiro na ICP-Brasil- PC da AC CertiSign SPB na ICP-Brasil "},
    {L"2.16.76.1.2.1.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados SEPROA1"},
    {L"2.16.76.1.2.1.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Assinatura Digital Tipo A1 - QUOLEN CD"},
    {L"2.16.76.1.2.1.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A1 da AC Caixa IN"},
    {L"2.16.76.1.2.1.8", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A1 da AC Caixa PF"},
    {L"2.16.76.1.2.1.9", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A1 da AC Caixa PJ"},
    {L"2.16.76.1.2.1.10", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora do Serpro-SRF para certificados de assinatura digital do tipo A1 (PCSerpro-SRFA1)"},
    {L"2.16.76.1.2.1.11", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A1 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.1.12", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora CertiSign para a Secretaria da Receita Federal"},
    {L"2.16.76.1.2.1.13", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da AC QUOLEN SRF"},
    {L"2.16.76.1.2.1.14", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.1.15", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora PRODEMGE"},
    {L"2.16.76.1.2.1.16", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados SERPRO do Tipo A1 - PC SERPRO ACF A1"},
    {L"2.16.76.1.2.1.17", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados do SERPRO - SPB - PC SERPRO ACF SPB"},
    {L"2.16.76.1.2.1.18", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora SINCOR"},
    {L"2.16.76.1.2.1.19", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora SINCOR para Corretores de Seguros"},
    {L"2.16.76.1.2.1.20", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora Imprensa Oficial SP SRF"},
    {L"2.16.76.1.2.1.21", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados SERPRO-JUS do tipo A1 - PCSERPROJUSA1"},
    {L"2.16.76.1.2.1.22", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A1 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.1.23", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Tipo A1 da Autoridade Certificadora PRODEMGE SRF"},
    {L"2.16.76.1.2.1.24", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.1.25", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC  QUOLEN-JUS para Certificados Tipo A1"},
    {L"2.16.76.1.2.1.26", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora PETROBRAS"},
    {L"2.16.76.1.2.1.27", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora  Brasileira de Registros para a Secretaria da Receita Federal"},
    {L"2.16.76.1.2.1.28", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora  SINCOR"},
    {L"2.16.76.1.2.1.29", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora Certisign FENACON SRF"},
    {L"2.16.76.1.2.1.30", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A1 da Autoridade Certificadora  Notarial SRF"},
    {L"2.16.76.1.2.2", L"A2"},
    {L"2.16.76.1.2.2.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Assinatura Digital Tipo A2 - QUOLEN CD"},
    {L"2.16.76.1.2.2.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Assinatura Digital Tipo A2 da AC QUOLEN SRF"},
    {L"2.16.76.1.2.2.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A2 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.2.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A2 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.2.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A2 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.2.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A2 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.2.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC QUOLEN-JUS para Certificados Tipo A2"},
    {L"2.16.76.1.2.3", L"A3"},
    {L"2.16.76.1.2.3.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora da Presid" L"\xC3" L"\xAA" L"ncia da Rep" L"\xC3" L"\xBA" L"blica - PC ACPR"},
    {L"2.16.76.1.2.3.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora do SERPRO para certificados SERPRO do tipo A3 - PCSERPROA3"},
    {L"2.16.76.1.2.3.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Assinatura Digital Tipo A3 - QUOLEN CD"},
    {L"2.16.76.1.2.3.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora do Serpro-SRF para certificados de assinatura digital do tipo A3 (PCSerpro-SRFA3)"},
    {L"2.16.76.1.2.3.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.3.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora CertiSign para a Secretaria da Receita Federal na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.3.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da AC Caixa IN"},
    {L"2.16.76.1.2.3.8", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da AC Caixa PF"},
    {L"2.16.76.1.2.3.9", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da AC Caixa PJ"},
    {L"2.16.76.1.2.3.10", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da AC QUOLEN SRF"},
    {L"2.16.76.1.2.3.11", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da Autoridade Certificadora  Imprensa Oficial - SP"},
    {L"2.16.76.1.2.3.12", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da Autoridade Certificadora PRODEMGE"},
    {L"2.16.76.1.2.3.13", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados SERPRO do Tipo A3 - PC SERPRO A3"},
    {L"2.16.76.1.2.3.14", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora SINCOR"},
    {L"2.16.76.1.2.3.15", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora SINCOR para Corretores de Seguros"},
    {L"2.16.76.1.2.3.16", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora Imprensa Oficial SP SRF"},
    {L"2.16.76.1.2.3.17", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado da AC FENACOR A3"},
    {L"2.16.76.1.2.3.18", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados SERPRO-JUS do tipo A3 - PCSERPROJUSA3"},
    {L"2.16.76.1.2.3.19", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A3 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.3.20", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Tipo A3 da Autoridade Certificadora PRODEMGE SRF"},
    {L"2.16.76.1.2.3.21", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.3.22", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC QUOLEN-JUS para Certificados Tipo A3"},
    {L"2.16.76.1.2.3.23", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora PETROBRAS"},
    {L"2.16.76.1.2.3.24", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora Brasileira de Registros para a Secretaria da Receita Federal"},
    {L"2.16.76.1.2.3.25", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora SINCOR SRF"},
    {L"2.16.76.1.2.3.26", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora CertiSign FENACON SRF"},
    {L"2.16.76.1.2.3.27", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A3 da Autoridade Certificadora Notarial SRF"},
    {L"2.16.76.1.2.4", L"A4"},
    {L"2.16.76.1.2.4.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Assinatura Digital Tipo A4 - QUOLEN CD;"},
    {L"2.16.76.1.2.4.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital tipo A4 QUOLEN SRF "},
    {L"2.16.76.1.2.4.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital do Tipo A4 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.4.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A4 da Autoridade Certificadora CertiSign para a Secretaria da Receita Federal na Infra-estrutura de Chaves P" L"\xC3" L"\xBA" L"blicas Brasileira"},
    {L"2.16.76.1.2.4.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A4 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.4.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A4 da Autoridade Certificadora Imprensa Oficial - SP SRF"},
    {L"2.16.76.1.2.4.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Tipo A4 da Autoridade Certificadora PRODEMGE SRF"},
    {L"2.16.76.1.2.4.8", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A4 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.4.9", L"VAGO"},
    {L"2.16.76.1.2.4.10", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC QUOLEN-JUS para Certificados Tipo A4"},
    {L"2.16.76.1.2.4.11", L"VAGO"},
    {L"2.16.76.1.2.4.12", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo A4 da Autoridade Certificadora SINCOR SRF"},
    {L"2.16.76.1.2.101", L"S1"},
    {L"2.16.76.1.2.101.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Sigilo Tipo S1 - QUOLEN CD"},
    {L"2.16.76.1.2.101.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S1 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.101.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S1 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla"},
    {L"2.16.76.1.2.101.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S1 da Autoridade Certificadora PRODEMGE"},
    {L"2.16.76.1.2.101.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S1 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.101.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S1 da  Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.101.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC  QUOLEN-JUS para Certificados Tipo S1"},
    {L"2.16.76.1.2.101.8", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S1 da  Autoridade Certificadora PETROBRAS"},
    {L"2.16.76.1.2.101.9", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Assinatura Digital Tipo S1 da Autoridade Certificadora SINCOR - PC S1 da AC SINCOR"},
    {L"2.16.76.1.2.102", L"S2"},
    {L"2.16.76.1.2.102.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Sigilo Tipo S2 - QUOLEN CD"},
    {L"2.16.76.1.2.102.2", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S2 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.102.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S2 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla"},
    {L"2.16.76.1.2.102.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S2 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.102.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S2 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.102.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC  QUOLEN-JUS para Certificados Tipo S2"},
    {L"2.16.76.1.2.103", L"S3"},
    {L"2.16.76.1.2.103.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Sigilo Tipo S3 - QUOLEN CD"},
    {L"2.16.76.1.2.103.2", L"VAGO"},
    {L"2.16.76.1.2.103.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S3 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla"},
    {L"2.16.76.1.2.103.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S3 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.103.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S3 da Autoridade Certificadora PRODEMGE"},
    {L"2.16.76.1.2.103.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S3 da AC Caixa Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.103.7", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S3 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.103.8", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC QUOLEN-JUS para Certificados Tipo S3"},
    {L"2.16.76.1.2.104", L"S4"},
    {L"2.16.76.1.2.104.1", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital para Certificado de Sigilo Tipo S4 - QUOLEN CD"},
    {L"2.16.76.1.2.104.2", L"VAGO"},
    {L"2.16.76.1.2.104.3", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo do Tipo S4 da Autoridade Certificadora CertiSign M" L"\xC3" L"\xBA" L"ltipla"},
    {L"2.16.76.1.2.104.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S4 da Autoridade Certificadora Imprensa Oficial - SP"},
    {L"2.16.76.1.2.104.5", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado de Sigilo Tipo S4 da Autoridade Certificadora CertiSign para a Justi" L"\xC3" L"\xA7" L"a"},
    {L"2.16.76.1.2.104.6", L"Pol" L"\xC3" L"\xAD" L"tica de Certificado Digital da AC QUOLEN-JUS para Certificados Tipo S4"},
    {L"2.16.76.1.2.201", L"PC de AC"},
    {L"2.16.76.1.2.201.1", L"PC da Quolen Autoridade Certificadora Principal - ACP"},
    {L"2.16.76.1.2.201.2", L"PC da AC CertiSign na ICP-Brasil"},
    {L"2.16.76.1.2.201.3", L"PC da AC SRF"},
    {L"2.16.76.1.2.201.4", L"Pol" L"\xC3" L"\xAD" L"tica de Certificados da Autoridade Certificadora Caixa"},
    {L"2.16.76.1.2.201.5", L"PC da Autoridade Certificadora do Sistema Justi" L"\xC3" L"\xA7" L"a Federal - ACJUS"},
    {L"2.16.76.1.2.201.6", L"PC da Autoridade Certificadora do SERPRO (AC SERPRO)"},
    {L"2.16.76.1.2.201.7", L"PC da Autoridade Certificadora Imprensa Oficial SP (AC IMESP)"},
    {L"2.16.76.1.2.303", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.1", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.2", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.3", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.4", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.5", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.6", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.303.7", L"PC de Carimbo de Tempo T3"},
    {L"2.16.76.1.2.304", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.1", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.2", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.3", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.4", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.5", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.6", L"PC de Carimbo de Tempo T4"},
    {L"2.16.76.1.2.304.7", L"PC de Carimbo de Tempo T4"},
};

// Splits a dotted OID into its arcs, the texts between dots. Empty pieces are dropped, so leading,
// trailing or doubled dots vanish: "2..16." gives {"2", "16"}, and an empty string gives no arcs.
// Arcs stay as text, not numbers, so oidLess can compare them as strings first and parse only the
// arcs that differ. It is called only by oidLess in this file.
std::vector<std::wstring> splitArcs(const std::wstring& oid)
{
    std::vector<std::wstring> arcs;
    std::wstring current;
    // Each character either ends the current arc at a dot or is appended to it. Nothing is checked
    // here, so signs, letters or spaces stay inside the arc for arcNumber to reject later.
    for (wchar_t c : oid) {
        if (c == L'.') {
            // This emptiness check drops the empty pieces between adjacent dots or before a
            // leading dot. Without it, "2..16" would yield an empty arc that arcNumber refuses,
            // and oidLess would then order that OID first against almost anything.
            if (!current.empty()) {
                arcs.push_back(current);
            }
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last arc has no dot after it, so it is flushed here. A trailing dot leaves current empty
    // and adds nothing.
    if (!current.empty()) {
        arcs.push_back(current);
    }
    return arcs;
}

// An arc as a 16-bit signed number: optional sign, decimal digits, -32768..32767.
std::optional<int> arcNumber(const std::wstring& arc)
{
    std::size_t i = 0;
    bool negative = false;
    // One leading '+' or '-' is allowed. A second sign, or a sign anywhere else, fails the digit
    // test below.
    if (i < arc.size() && (arc[i] == L'+' || arc[i] == L'-')) {
        negative = arc[i] == L'-';
        ++i;
    }
    // An empty arc or a bare sign such as "+" or "-" has no digits and is not a number.
    if (i == arc.size()) {
        return std::nullopt;
    }
    long value = 0;
    for (; i < arc.size(); ++i) {
        // Any character outside '0'..'9', including spaces and letters, makes the whole arc not a
        // number. Leading zeros are accepted, so "007" reads as 7.
        if (arc[i] < L'0' || arc[i] > L'9') {
            return std::nullopt;
        }
        value = value * 10 + (arc[i] - L'0');
        // Stopping once the magnitude passes 32768 keeps the accumulator small however many digits
        // follow, so it cannot overflow. 32768 itself is let through because "-32768" is in range.
        // For "40000" the steps build 4, 40, 400, 4000, 40000, and the fifth step returns nothing.
        if (value > 32768) {
            return std::nullopt;
        }
    }
    // The sign is applied before the upper check so that the uneven range holds: "-32768" gives
    // -32768 and passes, while "32768" gives 32768 and is refused below. "-0" gives 0.
    value = negative ? -value : value;
    if (value > 32767) {
        return std::nullopt;
    }
    // The value now lies within -32768..32767, so it fits an int unchanged.
    return static_cast<int>(value);
}

} // namespace

// Compares arcs from the left and decides at the first pair that differs as text; later arcs never
// matter. Equal texts are skipped without parsing, so two OIDs that share a non-numeric arc still
// compare on the arcs after it. Example: "2.16.76.1.2.3" against "2.16.76.1.2.101" reaches 3 and
// 101 and returns true, although as plain text "101" would sort before "3".
bool oidLess(const std::wstring& a, const std::wstring& b)
{
    // Both sides are split in full before any comparison. Each binary-search step in policyName
    // pays for two splits.
    const std::vector<std::wstring> left = splitArcs(a);
    const std::vector<std::wstring> right = splitArcs(b);
    // i is declared outside the loop because the prefix rule after the loop needs to know how far
    // the comparison got.
    std::size_t i = 0;
    // The loop stops at the shorter arc list. A mismatch returns from inside the loop, so reaching
    // its end means every shared arc was equal as text.
    for (; i < left.size() && i < right.size(); ++i) {
        if (left[i] == right[i]) {
            continue;
        }
        // Texts that differ can still be the same number. "03" against "3" parses to 3 and 3, so
        // the result is false in both directions and the two OIDs count as equivalent.
        const std::optional<int> l = arcNumber(left[i]);
        const std::optional<int> r = arcNumber(right[i]);
        // If either differing arc is not a 16-bit number, the answer is true whichever side it is
        // on. So oidLess("a", "b") and oidLess("b", "a") are both true, which is why policyName
        // writes out its own search.
        if (!l || !r) {
            return true;
        }
        return *l < *r;
    }
    // All shared arcs matched. a is less only when it ran out first, that is, when it is a proper
    // prefix of b, as "2.16.76.1.1" is of "2.16.76.1.1.0". Equal OIDs, or an a longer than b, give
    // false. An empty a against a non-empty b gives true.
    return i == left.size() && i < right.size();
}

// Looks the OID up by binary search over the table sorted by oidLess. It returns that row's name,
// or the OID in parentheses when no row matches the text exactly.
std::wstring policyName(const std::string& oid)
{
    // The table texts are wide, so the byte string is widened with the shared converter before any
    // comparison.
    const std::wstring key = wideConverter.from_bytes(oid);
    // Lower bound written out: oidLess is not a strict weak order for arcs that
    // are not numbers, which std::lower_bound would not allow.
    std::size_t low = 0;
    // [low, high) is the window that still holds the first row not less than the key. It starts as
    // the whole table.
    std::size_t high = std::size(table);
    while (low < high) {
        // The midpoint is taken as low plus half the gap, so the sum low + high is never formed.
        const std::size_t middle = low + (high - low) / 2;
        // A row ordered before the key pushes low past middle; otherwise middle may itself be the
        // answer and becomes the new upper end. For a key whose first arc is not a number, such as
        // "abc", every row compares less, so low ends at the table size and the fallback is
        // returned.
        if (oidLess(table[middle].oid, key)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // The search only finds a position; the OID text must then match the row exactly.
    // "2.16.76.1.2.03" lands on the row "2.16.76.1.2.3" because oidLess treats the two as
    // equivalent, but the texts differ, so the fallback is used. A row with an empty name also
    // counts as unnamed. An empty key ends at position 0 and, since it does not match, yields
    // "()".
    if (low < std::size(table) && key == table[low].oid && table[low].name[0] != L'\0') {
        // The row text is static, so the name is copied into the returned string.
        return table[low].name;
    }
    // An unmatched OID comes back as "(" + OID + ")", for example "(1.2.3)". The result therefore
    // always holds at least the two parentheses and is never empty.
    return L"(" + key + L")";
}

// Exposes the static table so that checks can walk it, for example to confirm it is sorted by
// oidLess. The pointer refers to storage that lasts for the whole program. policyTableSize gives
// the row count.
const PolicyRow* policyTable()
{
    return table;
}

std::size_t policyTableSize()
{
    // The row count is taken at compile time from the array itself, so adding or removing rows
    // needs no separate count to be updated.
    return std::size(table);
}

} // namespace quolen::sign
