// The fixed texts that the PIN dialogs show (captions, prompts, buttons, boxes).
#pragma once

namespace QuolenDialog::Text {

inline constexpr const char* kCaption = "Quolen Service";
inline constexpr const char* kPinPrompt = "Digite a senha que você acabou de criar (também chamada de PIN)";
inline constexpr const char* kNewPinPrompt = "Defina a senha (PIN) para o seu certificado";
inline constexpr const char* kConfirmationPrompt = "Confirme a senha (PIN)";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancel = "Cancelar";

inline constexpr const char* kErrorCaption = "Erro";
inline constexpr const char* kPinTooLong = "Senha deve ser menor.";
inline constexpr const char* kPinEmpty = "A senha deve ser preenchida.";
inline constexpr const char* kConfirmationEmpty = "A senha de confirmação deve ser preenchida.";
inline constexpr const char* kPinsDiffer = "Senhas não conferem.";
/// Shown when a validator throws, or when the typed PIN is one of the notices.
inline constexpr const char* kGenericError = "Erro Genérico";

inline constexpr const char* kCloseQuestion =
    "Atenção!! Você está fechando o dialogo e irá perder seu certificado.\nDeseja fechar o dialogo?";
inline constexpr const char* kCloseConfirm = "Cancelar";
inline constexpr const char* kCloseKeepOpen = "Voltar a instalar";

} // namespace QuolenDialog::Text
