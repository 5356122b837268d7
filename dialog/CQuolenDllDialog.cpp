// The exported class: hands each dialog call to the GTK half.
#include "dialog/QuolenDllDialog.hpp"

CQuolenDllDialog::CQuolenDllDialog() = default;

CQuolenDllDialog& CQuolenDllDialog::operator=(const CQuolenDllDialog&)
{
    return *this;
}

CQuolenDllDialog& CQuolenDllDialog::operator=(CQuolenDllDialog&&)
{
    return *this;
}

std::string CQuolenDllDialog::showPin(std::string, PinValidator*, bool)
{
    return {};
}

std::string CQuolenDllDialog::showPinConfirmation(std::string, PinValidator*, bool)
{
    return {};
}
