/*
 * Reads a module file whole and follows its headers inwards, testing that a range lies within the
 * file before reading fields from it. The ELF and PE checks return an empty string for a sound
 * layout, otherwise the reason in words; moduleFileLoadable picks one by platform and puts the
 * path in front. The field reader does no bounds test itself, so the order of the steps matters.
 */
#include "tools/refhost/module_file_check.h"

#include <cstring>

#include "tools/refhost/read_file.h"

namespace {

constexpr size_t kMaxModuleFileBytes = size_t{512} << 20;

// Little-endian fields read at any offset; a field beyond the end reads as absent.
class Bytes {
public:
    explicit Bytes(const std::string& file) : file_(file) {}

    // Subtracting instead of adding keeps a huge offset from wrapping round. In a file of 100
    // bytes, offset 90 with size 20 fails because 20 > 10.
    bool has(uint64_t offset, uint64_t size) const { return offset <= file_.size() && size <= file_.size() - offset; }

    // Call has() for the range first. Going from the last byte down makes the bytes 3e 00 read as
    // 0x003e = 62; the cast keeps bytes above 0x7f from turning negative.
    uint64_t field(uint64_t offset, int size) const {
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | static_cast<unsigned char>(file_[offset + i]);
        }
        return value;
    }

    uint64_t size() const { return file_.size(); }

private:
    // Borrowed, so the file's contents must outlive the reader.
    const std::string& file_;
};

// Takes ELF and PE machine numbers alike; the ones listed do not collide.
std::string machineName(uint64_t machine) {
    switch (machine) {
        case 3:
        case 0x14c: return "32-bit x86";
        case 62:
        case 0x8664: return "x86-64";
        case 40:
        case 0x1c0:
        case 0x1c4: return "32-bit ARM";
        case 183:
        case 0xaa64: return "64-bit ARM";
        case 243: return "RISC-V";
        default: return "machine " + std::to_string(machine);
    }
}

// ModuleMachine carries ELF numbers, so a PE header needs this translation: 62 becomes 0x8664.
uint16_t peMachineOf(ModuleMachine machine) {
    switch (machine) {
        case ModuleMachine::X86: return 0x14c;
        case ModuleMachine::X86_64: return 0x8664;
        case ModuleMachine::Arm: return 0x1c4;
        case ModuleMachine::Arm64: return 0xaa64;
        case ModuleMachine::RiscV: return 0x5064;
    }
    return 0;
}

std::string otherMachine(uint64_t found, ModuleMachine wanted) {
    return "a module for " + machineName(found) + "; this host loads " +
           machineName(static_cast<uint64_t>(wanted)) + " modules";
}

std::string cutShort(uint64_t size, uint64_t needed) {
    return "the module file is cut short (" + std::to_string(size) + " bytes; its headers need " +
           std::to_string(needed) + ")";
}

// A table of `count` entries of `entrySize` bytes at `offset` lies within the file.
bool tableFits(const Bytes& bytes, uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t* end) {
    *end = offset + count * entrySize;
    // `end` is set even when the table does not fit, for the caller's message. The product cannot
    // overflow, as counts and entry sizes come from two-byte fields or a small constant.
    return bytes.has(offset, count * entrySize);
}

}  // namespace

std::string elfModuleProblem(const std::string& file, ModuleMachine machine) {
    const Bytes bytes(file);
    constexpr uint64_t kIdentBytes = 16;
    if (!bytes.has(0, kIdentBytes) || std::memcmp(file.data(), "\x7f" "ELF", 4) != 0) {
        return "not a module (no ELF header)";
    }
    const bool wide = file[4] == 2;
    // Byte 4 gives the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order, which must be
    // little-endian for field() to read the rest correctly.
    if ((file[4] != 1 && !wide) || file[5] != 1) return "not a module for this system (an ELF file of another kind)";
    const uint64_t headerBytes = wide ? 64 : 52;
    if (!bytes.has(0, headerBytes)) return cutShort(bytes.size(), headerBytes);
    const uint64_t found = bytes.field(18, 2);
    // The class is compared as well as the machine number, so a 32-bit file marked x86-64 is
    // refused.
    const bool hostIsWide = machine == ModuleMachine::X86_64 || machine == ModuleMachine::Arm64 ||
                            machine == ModuleMachine::RiscV;
    if (found != static_cast<uint64_t>(machine) || wide != hostIsWide) return otherMachine(found, machine);
    if (bytes.field(16, 2) != 3) return "not a module (an ELF file that is no shared object)";

    // Offsets are 8 bytes wide in the 64-bit class and 4 in the 32-bit one, which also moves the
    // fields after them.
    const int word = wide ? 8 : 4;
    const uint64_t programOffset = bytes.field(wide ? 32 : 28, word);
    const uint64_t sectionOffset = bytes.field(wide ? 40 : 32, word);
    const uint64_t programEntry = bytes.field(wide ? 54 : 42, 2);
    const uint64_t programCount = bytes.field(wide ? 56 : 44, 2);
    const uint64_t sectionEntry = bytes.field(wide ? 58 : 46, 2);
    const uint64_t sectionCount = bytes.field(wide ? 60 : 48, 2);
    uint64_t end = 0;
    if (!tableFits(bytes, programOffset, programCount, programEntry, &end)) return cutShort(bytes.size(), end);
    // A smaller entry could not hold the fields read in the loop below, which might then run past
    // the table; a larger one is stepped over by its stated size.
    if (programEntry < (wide ? 56u : 32u)) return "not a module (damaged program headers)";
    // A file without section headers passes, whatever its section offset says.
    if (sectionCount > 0 && !tableFits(bytes, sectionOffset, sectionCount, sectionEntry, &end)) {
        return cutShort(bytes.size(), end);
    }
    for (uint64_t i = 0; i < programCount; ++i) {
        const uint64_t entry = programOffset + i * programEntry;
        const uint64_t offset = bytes.field(entry + (wide ? 8 : 4), word);
        // This is the size in the file, not in memory, so a segment's zero-filled tail needs no
        // bytes here.
        const uint64_t stored = bytes.field(entry + (wide ? 32 : 16), word);
        // Such a sum does not fit in 64 bits, so no needed size could be reported.
        if (offset > UINT64_MAX - stored) return "not a module (damaged program headers)";
        if (!bytes.has(offset, stored)) return cutShort(bytes.size(), offset + stored);
    }
    return {};
}

std::string peModuleProblem(const std::string& file, ModuleMachine machine) {
    const Bytes bytes(file);
    constexpr uint64_t kDosHeaderBytes = 64;
    // Tested on two bytes first, so that a short file of another kind is called no module instead
    // of cut short.
    if (!bytes.has(0, 2) || file[0] != 'M' || file[1] != 'Z') return "not a module (no executable header)";
    if (!bytes.has(0, kDosHeaderBytes)) return cutShort(bytes.size(), kDosHeaderBytes);
    const uint64_t peHeader = bytes.field(0x3c, 4);
    constexpr uint64_t kCoffBytes = 24;
    if (!bytes.has(peHeader, kCoffBytes)) return cutShort(bytes.size(), peHeader + kCoffBytes);
    if (std::memcmp(file.data() + peHeader, "PE\0\0", 4) != 0) return "not a module (no PE header)";
    const uint64_t found = bytes.field(peHeader + 4, 2);
    if (found != peMachineOf(machine)) return otherMachine(found, machine);
    const uint64_t sectionCount = bytes.field(peHeader + 6, 2);
    // The section table follows the optional header, whose size is stored at +20. With peHeader
    // 128 and an optional header of 240 bytes it starts at 128 + 24 + 240 = 392; five sections end
    // at 592.
    const uint64_t sectionTable = peHeader + kCoffBytes + bytes.field(peHeader + 20, 2);
    constexpr uint64_t kSectionBytes = 40;
    uint64_t end = 0;
    if (!tableFits(bytes, sectionTable, sectionCount, kSectionBytes, &end)) return cutShort(bytes.size(), end);
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t entry = sectionTable + i * kSectionBytes;
        const uint64_t stored = bytes.field(entry + 16, 4);
        const uint64_t offset = bytes.field(entry + 20, 4);
        // A section with no stored bytes, such as uninitialised data, takes nothing from the file,
        // so its offset is not tested.
        if (stored > 0 && !bytes.has(offset, stored)) return cutShort(bytes.size(), offset + stored);
    }
    return {};
}

bool moduleFileLoadable(const std::string& path, std::string* error) {
    std::string contents;
    std::string why;
    // A failed read skips the header check and goes straight to the error.
    if (readWholeFile(path, kMaxModuleFileBytes, &contents, &why)) {
#ifdef _WIN32
        why = peModuleProblem(contents, kHostMachine);
#else
        why = elfModuleProblem(contents, kHostMachine);
#endif
        if (why.empty()) return true;
    }
    *error = path + ": " + why;
    return false;
}
