// Operating-system tools of the host and the commands: programs, machine identity, serial ports,
// providers, version, folders. None keeps state between calls, none logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Quolen::App {

/// Runs a command line (words split on blanks, no shell) and hands its trimmed standard output
/// to onOutput once. The system queries "getmac.exe /FO CSV /nh" and "wmic <memorychip|baseboard|
/// diskdrive> get serialnumber" are answered from the machine's own data in the same text form.
/// @return the same trimmed output; empty when the program cannot be run (onOutput still gets it).
/// @throws std::bad_function_call when onOutput is empty.
std::string runCommandLine(std::wstring commandLine, std::function<void(std::string)> onOutput);

// Machine data and serial ports come from the kernel's attribute tree below the setting
// "SysfsRoot" (default "/sys").

/// @return the MAC addresses of the physical adapters as 12 lower-case hexadecimal digits.
std::vector<std::string> getMacAddresses();

/// @return the MAC addresses found in the adapter listing's CSV text (first field of each row,
/// "-" removed, lower-cased, kept when it is six hexadecimal pairs with optional outer spaces).
std::vector<std::string> parseMacAddresses(const std::string& csvText);

/// @return the memory-chip, baseboard and disk-drive serial tables joined, headers included.
std::string getHardwareSerialNumbers();

/// @return the friendly names of the present serial ports, e.g. "u-blox 7 GPS/GNSS (/dev/ttyACM0)",
/// from the tty class below the "SysfsRoot" setting (default "/sys").
std::vector<std::wstring> listSerialPorts();

/// @return whether a process runs whose program file name equals name exactly.
bool isProcessRunning(std::wstring name);

/// @return whether a process of this user runs the program file at path itself (not merely a
/// program of the same name, nor another user's process).
bool isOwnProgramRunning(std::wstring path);

/// Starts a program from the executable's folder, in its own session, and waits up to
/// waitSeconds for it to end. Output and error go to the descriptors when both are given,
/// else to /dev/null. @return 0 once started, else the error code of the failure.
std::uint32_t startProcess(std::wstring path, std::wstring arguments, unsigned waitSeconds,
                           int outputDescriptor = -1, int errorDescriptor = -1);

/// @return the running executable's path; empty when unknown.
std::wstring getExecutablePath();

/// @return the log folder (application-state folder + "/WebExtension-QuolenService/"), created
/// with mode 0700 when missing.
/// @throws std::runtime_error when there is no application-state folder, std::system_error
/// when the folder cannot be created.
std::string getLogFolder();

/// The providers are the PKCS#11 modules registered with p11-kit in the folders of the setting
/// "P11KitModuleFolders" (default: p11-kit's system and user folders), read without loading them.
/// @return (provider name, module file name) of each provider whose upper-cased name contains
/// the upper-cased filter, in name order; all of them for an empty filter.
std::vector<std::pair<std::string, std::string>> listCryptoProviders(std::string filter);

/// @return the program's product version, four numbers joined by dots.
std::string getFileVersion();

/// @return the folder for "CSIDL_DESKTOPDIRECTORY", "CSIDL_PROFILE" or "CSIDL_COMMON_APPDATA"
/// (exact text); empty for any other name or an unknown folder.
std::string getSpecialFolderPath(std::string name);

/// Splits a command line into its words (runs of characters other than space and tab).
std::vector<std::string> splitCommandLine(const std::string& commandLine);

} // namespace Quolen::App
