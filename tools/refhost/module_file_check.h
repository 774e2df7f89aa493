// A module file checked against its own headers before the system's loader maps it: a file cut short would
// otherwise fault inside the loader (SIGBUS) when a segment past the end is touched, and a module built for
// another processor would be reported as a missing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The processors a module can be built for, by their ELF machine numbers.
enum class ModuleMachine : uint16_t { X86 = 3, X86_64 = 62, Arm = 40, Arm64 = 183, RiscV = 243 };

// The processor this host runs on: the only one whose modules it can load.
#if defined(__x86_64__) || defined(_M_X64)
constexpr ModuleMachine kHostMachine = ModuleMachine::X86_64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr ModuleMachine kHostMachine = ModuleMachine::X86;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr ModuleMachine kHostMachine = ModuleMachine::Arm64;
#elif defined(__arm__) || defined(_M_ARM)
constexpr ModuleMachine kHostMachine = ModuleMachine::Arm;
#elif defined(__riscv)
constexpr ModuleMachine kHostMachine = ModuleMachine::RiscV;
#endif

// Empty when `file` (the whole module file) is an ELF shared object for `machine` whose program headers, the
// segments they map and its section headers all lie within the file; otherwise what is wrong, in words.
std::string elfModuleProblem(const std::string& file, ModuleMachine machine);

// The same for a Windows module (a PE file): the headers and every section's stored bytes lie within the file.
std::string peModuleProblem(const std::string& file, ModuleMachine machine);

// Reads the module file at `path` (at most 512 MiB) and checks it for this platform's loader: ELF, or PE on
// Windows. False with `error` set to "PATH: " and what is wrong.
bool moduleFileLoadable(const std::string& path, std::string* error);
