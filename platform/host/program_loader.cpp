#include "program_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "printable_text.h"

// The ELF header of this executable (the linker defines it), whose machine
// a module must share.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((weak));

namespace pixitone::host {

namespace {

std::string reason(int error) { return std::strerror(error); }

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

// The most program headers a module may have, and the most memory one
// segment may ask for: far above what a program needs, far below what
// could exhaust the machine.
constexpr std::size_t kMaxProgramHeaders = 256;
constexpr uint64_t kMaxSegmentBytes = uint64_t{1} << 30;

// Where a table of `count` entries of `size` bytes at `offset` ends, or
// nothing when that overflows.
std::optional<uint64_t> tableEnd(uint64_t offset, uint64_t count, uint64_t size) {
  if (count != 0 && size > (UINT64_MAX - offset) / count) return std::nullopt;
  return offset + count * size;
}

// The loaded segments' memory, for what the dynamic loader reads and writes
// at addresses the module gives: every such address must lie in a segment,
// or the loader faults instead of refusing the module.
class LoadedMemory {
 public:
  explicit LoadedMemory(const std::vector<ElfW(Phdr)>& segments) {
    for (const ElfW(Phdr) & segment : segments) {
      if (segment.p_type == PT_LOAD) loads_.push_back(&segment);
    }
  }
  // The segment holding [address, address + size), or nullptr; `inFile`
  // asks for bytes the file holds (not the zeroed tail of a segment).
  const ElfW(Phdr) * holding(uint64_t address, uint64_t size, bool inFile = false) const {
    for (const ElfW(Phdr) * load : loads_) {
      uint64_t length = inFile ? load->p_filesz : load->p_memsz;
      if (address >= load->p_vaddr && size <= length && address - load->p_vaddr <= length - size) return load;
    }
    return nullptr;
  }
  // The file offset of bytes the file holds at that address, or nothing.
  std::optional<uint64_t> fileOffset(uint64_t address, uint64_t size) const {
    const ElfW(Phdr)* load = holding(address, size, true);
    if (load == nullptr) return std::nullopt;
    return load->p_offset + (address - load->p_vaddr);
  }

 private:
  std::vector<const ElfW(Phdr)*> loads_;
};

std::string segmentName(std::size_t index) { return "segment " + std::to_string(index); }

// Segments the dynamic loader maps in the order and alignment it needs,
// with the dynamic section and the tables it names inside them.
std::optional<std::string> layoutProblem(const std::vector<char>& bytes, const std::vector<ElfW(Phdr)>& segments) {
  const ElfW(Phdr)* previous = nullptr;
  for (std::size_t index = 0; index < segments.size(); index++) {
    const ElfW(Phdr)& segment = segments[index];
    if (segment.p_type != PT_LOAD) continue;
    uint64_t align = segment.p_align;
    if (align > 1 && ((align & (align - 1)) != 0 || segment.p_offset % align != segment.p_vaddr % align)) {
      return segmentName(index) + "'s address and file offset do not agree with its alignment";
    }
    if (segment.p_vaddr > UINT64_MAX - segment.p_memsz) return segmentName(index) + " ends past the address space";
    if (previous != nullptr && segment.p_vaddr < previous->p_vaddr + previous->p_memsz) {
      return segmentName(index) + " overlaps or comes before the segment before it";
    }
    previous = &segment;
  }
  LoadedMemory memory(segments);
  const ElfW(Phdr)* dynamic = nullptr;
  for (std::size_t index = 0; index < segments.size(); index++) {
    const ElfW(Phdr)& segment = segments[index];
    switch (segment.p_type) {
      case PT_DYNAMIC:
        if (dynamic != nullptr) return std::string("more than one dynamic section");
        dynamic = &segment;
        [[fallthrough]];
      case PT_GNU_RELRO:
      case PT_GNU_EH_FRAME:
      case PT_NOTE:
      case PT_TLS:
        if (segment.p_memsz != 0 && memory.holding(segment.p_vaddr, segment.p_memsz) == nullptr) {
          return segmentName(index) + " (type " + std::to_string(segment.p_type) + ") lies outside the loaded segments";
        }
        break;
      default:
        break;
    }
  }
  if (dynamic == nullptr) return std::string("no dynamic section");
  std::optional<uint64_t> dynamicAt = memory.fileOffset(dynamic->p_vaddr, dynamic->p_filesz);
  if (!dynamicAt || *dynamicAt != dynamic->p_offset)
    return std::string("the dynamic section is not where its segment maps it");

  // The dynamic section's entries up to DT_NULL.
  std::map<int64_t, uint64_t> values;
  std::vector<uint64_t> names;  // string table offsets: needed libraries, the module's name, search paths
  bool ended = false;
  for (uint64_t offset = dynamic->p_offset; offset + sizeof(ElfW(Dyn)) <= dynamic->p_offset + dynamic->p_filesz;
       offset += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) entry;
    std::memcpy(&entry, bytes.data() + offset, sizeof entry);
    if (entry.d_tag == DT_NULL) {
      ended = true;
      break;
    }
    if (entry.d_tag == DT_NEEDED || entry.d_tag == DT_SONAME || entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH) {
      names.push_back(entry.d_un.d_val);
    } else {
      values[entry.d_tag] = entry.d_un.d_val;
    }
  }
  if (!ended) return std::string("the dynamic section has no end (DT_NULL)");
  auto value = [&](int64_t tag) -> std::optional<uint64_t> {
    auto found = values.find(tag);
    return found == values.end() ? std::nullopt : std::optional<uint64_t>(found->second);
  };
  // Entries that only mean something together, and the sizes of entries
  // the loader takes as given (it stops on an assertion otherwise).
  static constexpr std::pair<int64_t, int64_t> kPairs[] = {
      {DT_STRTAB, DT_STRSZ},
      {DT_RELA, DT_RELASZ},
      {DT_RELA, DT_RELAENT},
      {DT_JMPREL, DT_PLTRELSZ},
      {DT_JMPREL, DT_PLTREL},
      {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
      {DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
      {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ},
      {DT_VERNEED, DT_VERNEEDNUM},
      {DT_VERDEF, DT_VERDEFNUM},
      {DT_VERNEED, DT_VERSYM},
      {DT_VERDEF, DT_VERSYM},
      {DT_REL, DT_RELSZ},
      {DT_REL, DT_RELENT},
  };
  for (auto [first, second] : kPairs) {
    if (value(first).has_value() != value(second).has_value() && !(second == DT_VERSYM && !value(first))) {
      return "the dynamic section has entry " + std::to_string(value(first) ? first : second) + " without entry " +
             std::to_string(value(first) ? second : first);
    }
  }
  if (value(DT_VERSYM) && !value(DT_VERNEED) && !value(DT_VERDEF)) {
    return std::string("the dynamic section has symbol versions without the versions they name");
  }
  if (!value(DT_STRTAB) || !value(DT_SYMTAB) || (!value(DT_HASH) && !value(DT_GNU_HASH))) {
    return std::string("the dynamic section lacks its string table, symbol table or hash table");
  }
  static constexpr std::pair<int64_t, uint64_t> kSizes[] = {{DT_RELAENT, sizeof(ElfW(Rela))},
                                                            {DT_RELENT, sizeof(ElfW(Rel))},
                                                            {DT_SYMENT, sizeof(ElfW(Sym))},
                                                            {DT_PLTREL, sizeof(void*) == 8 ? DT_RELA : DT_REL}};
  for (auto [tag, expected] : kSizes) {
    if (value(tag) && *value(tag) != expected) {
      return "the dynamic section's entry " + std::to_string(tag) + " is " + std::to_string(*value(tag)) + ", not " +
             std::to_string(expected);
    }
  }
  if (value(DT_RELACOUNT).value_or(0) > value(DT_RELASZ).value_or(0) / sizeof(ElfW(Rela))) {
    return std::string("the dynamic section counts more relative relocations than it has");
  }
  for (uint64_t name : names) {
    if (name >= *value(DT_STRSZ)) return std::string("the dynamic section names a string past its string table");
  }
  // Tables the loader reads (in the file's bytes) and arrays it reads in
  // memory, with their sizes.
  struct Table {
    int64_t address, size;
    const char* name;
    bool inFile;
  };
  static constexpr Table kTables[] = {
      {DT_STRTAB, DT_STRSZ, "string table", true},
      {DT_RELA, DT_RELASZ, "relocations", true},
      {DT_JMPREL, DT_PLTRELSZ, "PLT relocations", true},
      {DT_REL, DT_RELSZ, "relocations", true},
      {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "constructor list", false},
      {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "destructor list", false},
      {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, "pre-constructor list", false},
  };
  for (const Table& table : kTables) {
    std::optional<uint64_t> address = value(table.address);
    if (!address) continue;
    uint64_t length = value(table.size).value_or(0);
    if (memory.holding(*address, length, table.inFile) == nullptr) {
      return std::string("the dynamic section places its ") + table.name + " outside the loaded segments";
    }
    // Tables of addresses or relocations: whole entries, aligned.
    if (table.address != DT_STRTAB && (*address % alignof(ElfW(Addr)) != 0 || length % sizeof(ElfW(Addr)) != 0)) {
      return std::string("the dynamic section's ") + table.name + " is not made of whole aligned entries";
    }
  }
  for (int64_t tag : {DT_SYMTAB, DT_HASH, DT_GNU_HASH, DT_VERSYM, DT_VERDEF, DT_VERNEED, DT_INIT, DT_FINI, DT_PLTGOT}) {
    std::optional<uint64_t> address = value(tag);
    if (address && memory.holding(*address, 1) == nullptr) {
      return "the dynamic section's entry " + std::to_string(tag) + " points outside the loaded segments";
    }
  }
  // The functions the loader calls itself, in code.
  for (int64_t tag : {DT_INIT, DT_FINI}) {
    std::optional<uint64_t> address = value(tag);
    const ElfW(Phdr)* load = address ? memory.holding(*address, 1) : nullptr;
    if (load != nullptr && (load->p_flags & PF_X) == 0) {
      return "the dynamic section's entry " + std::to_string(tag) + " points outside the module's code";
    }
  }
  // The hash tables' sizes, and the version needs the loader walks.
  if (std::optional<uint64_t> hash = value(DT_HASH)) {
    std::optional<uint64_t> at = memory.fileOffset(*hash, 8);
    uint32_t counts[2] = {0, 0};
    if (at) std::memcpy(counts, bytes.data() + *at, sizeof counts);
    if (!at || !memory.fileOffset(*hash, 8 + 4 * (uint64_t{counts[0]} + counts[1]))) {
      return std::string("the dynamic section places its hash table outside the loaded segments");
    }
  }
  if (std::optional<uint64_t> hash = value(DT_GNU_HASH)) {
    std::optional<uint64_t> at = memory.fileOffset(*hash, 16);
    uint32_t sizes[4] = {0, 0, 0, 0};  // buckets, first symbol, bloom words, shift
    if (at) std::memcpy(sizes, bytes.data() + *at, sizeof sizes);
    if (!at || sizes[0] == 0 ||
        !memory.fileOffset(*hash, 16 + uint64_t{sizes[2]} * sizeof(ElfW(Addr)) + 4 * uint64_t{sizes[0]})) {
      return std::string("the dynamic section places its hash table outside the loaded segments");
    }
  }
  if (std::optional<uint64_t> needs = value(DT_VERNEED)) {
    constexpr uint64_t kMaxVersionNeeds = 64;
    uint64_t count = *value(DT_VERNEEDNUM);
    if (count > kMaxVersionNeeds) return std::string("the dynamic section needs too many library versions");
    uint64_t address = *needs;
    for (uint64_t index = 0; index < count; index++) {
      std::optional<uint64_t> at = memory.fileOffset(address, sizeof(ElfW(Verneed)));
      if (!at) return std::string("the dynamic section places its version needs outside the loaded segments");
      ElfW(Verneed) need;
      std::memcpy(&need, bytes.data() + *at, sizeof need);
      if (need.vn_file >= *value(DT_STRSZ) || need.vn_cnt > kMaxVersionNeeds) {
        return std::string("the dynamic section's version needs are damaged");
      }
      uint64_t aux = address + need.vn_aux;
      for (uint64_t version = 0; version < need.vn_cnt; version++) {
        std::optional<uint64_t> auxAt = memory.fileOffset(aux, sizeof(ElfW(Vernaux)));
        if (!auxAt) return std::string("the dynamic section places its version needs outside the loaded segments");
        ElfW(Vernaux) entry;
        std::memcpy(&entry, bytes.data() + *auxAt, sizeof entry);
        if (entry.vna_name >= *value(DT_STRSZ)) return std::string("the dynamic section's version needs are damaged");
        aux += entry.vna_next;
      }
      address += need.vn_next;
    }
  }
  // Every place a relocation writes, in a segment.
  for (auto [table, size] : {std::pair{DT_RELA, DT_RELASZ}, std::pair{DT_JMPREL, DT_PLTRELSZ}}) {
    std::optional<uint64_t> address = value(table);
    if (!address || (table == DT_JMPREL && value(DT_PLTREL).value_or(DT_RELA) != DT_RELA)) continue;
    uint64_t length = value(size).value_or(0);
    std::optional<uint64_t> start = memory.fileOffset(*address, length);
    for (uint64_t offset = 0; start && offset + sizeof(ElfW(Rela)) <= length; offset += sizeof(ElfW(Rela))) {
      ElfW(Rela) relocation;
      std::memcpy(&relocation, bytes.data() + *start + offset, sizeof relocation);
      if (memory.holding(relocation.r_offset, sizeof(ElfW(Addr))) == nullptr) {
        return "a relocation writes at " + std::to_string(relocation.r_offset) + ", outside the loaded segments";
      }
    }
  }
  return std::nullopt;
}

// What the dynamic section says against what the sections say, where the
// module has section headers: the dynamic symbols (each name inside the
// string table), the constructor and destructor lists and the init and fini
// functions are where their sections are.
std::optional<std::string> sectionsProblem(const std::vector<char>& bytes, const std::vector<ElfW(Phdr)>& segments,
                                           const std::vector<ElfW(Shdr)>& sections, std::size_t namesIndex) {
  const ElfW(Phdr)* dynamic = nullptr;
  for (const ElfW(Phdr) & segment : segments) {
    if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
  }
  if (dynamic == nullptr) return std::string("no dynamic section");
  std::map<int64_t, uint64_t> values;
  for (uint64_t offset = dynamic->p_offset; offset + sizeof(ElfW(Dyn)) <= dynamic->p_offset + dynamic->p_filesz;
       offset += sizeof(ElfW(Dyn))) {
    ElfW(Dyn) entry;
    std::memcpy(&entry, bytes.data() + offset, sizeof entry);
    if (entry.d_tag == DT_NULL) break;
    values[entry.d_tag] = entry.d_un.d_val;
  }
  auto disagrees = [&](int64_t tag, uint64_t expected) {
    auto found = values.find(tag);
    return found != values.end() && found->second != expected;
  };
  auto misplaced = [](int64_t tag) {
    return "the dynamic section's entry " + std::to_string(tag) + " is not where the module's sections put it";
  };
  // A section's name, when the table of names is whole.
  auto nameOf = [&](const ElfW(Shdr) & section) -> std::string {
    if (namesIndex >= sections.size()) return "";
    const ElfW(Shdr)& names = sections[namesIndex];
    std::optional<uint64_t> end = tableEnd(names.sh_offset, 1, names.sh_size);
    if (names.sh_type == SHT_NOBITS || !end || *end > bytes.size() || section.sh_name >= names.sh_size) return "";
    const char* start = bytes.data() + names.sh_offset + section.sh_name;
    return std::string(start, strnlen(start, names.sh_size - section.sh_name));
  };
  for (const ElfW(Shdr) & section : sections) {
    if ((section.sh_flags & SHF_ALLOC) == 0) continue;
    std::string name = nameOf(section);
    if (section.sh_type == SHT_INIT_ARRAY &&
        (disagrees(DT_INIT_ARRAY, section.sh_addr) || disagrees(DT_INIT_ARRAYSZ, section.sh_size))) {
      return misplaced(DT_INIT_ARRAY);
    }
    if (section.sh_type == SHT_FINI_ARRAY &&
        (disagrees(DT_FINI_ARRAY, section.sh_addr) || disagrees(DT_FINI_ARRAYSZ, section.sh_size))) {
      return misplaced(DT_FINI_ARRAY);
    }
    static constexpr std::pair<uint32_t, int64_t> kTablesByType[] = {
        {SHT_GNU_versym, DT_VERSYM}, {SHT_GNU_verneed, DT_VERNEED}, {SHT_GNU_verdef, DT_VERDEF},
        {SHT_GNU_HASH, DT_GNU_HASH}, {SHT_HASH, DT_HASH},
    };
    for (auto [type, tag] : kTablesByType) {
      if (section.sh_type == type && (!values.contains(tag) || disagrees(tag, section.sh_addr))) return misplaced(tag);
    }
    if (name == ".init" && disagrees(DT_INIT, section.sh_addr)) return misplaced(DT_INIT);
    if (name == ".fini" && disagrees(DT_FINI, section.sh_addr)) return misplaced(DT_FINI);
    if (section.sh_type != SHT_DYNSYM) continue;
    if (disagrees(DT_SYMTAB, section.sh_addr)) return misplaced(DT_SYMTAB);
    if (section.sh_link < sections.size() && disagrees(DT_STRTAB, sections[section.sh_link].sh_addr)) {
      return misplaced(DT_STRTAB);
    }
    std::optional<uint64_t> end = tableEnd(section.sh_offset, 1, section.sh_size);
    if (!end || *end > bytes.size()) return std::string("the dynamic symbols lie outside the file");
    uint64_t strings = values.contains(DT_STRSZ) ? values[DT_STRSZ] : 0;
    for (uint64_t offset = 0; offset + sizeof(ElfW(Sym)) <= section.sh_size; offset += sizeof(ElfW(Sym))) {
      ElfW(Sym) symbol;
      std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof symbol);
      if (symbol.st_name >= strings) return std::string("a dynamic symbol's name lies past the string table");
    }
  }
  return std::nullopt;
}

// What is wrong with the module's headers, or nothing: the dynamic loader
// maps what the program headers say without looking at the file's length,
// so a module cut short would fault (SIGBUS) on first touch instead of
// being refused.
std::optional<std::string> elfProblem(const std::vector<char>& bytes) {
  const uint64_t size = bytes.size();
  auto past = [&](const std::string& what, uint64_t end) {
    return "truncated: " + what + " at byte " + std::to_string(end) + ", the file has " + std::to_string(size);
  };
  if (size < sizeof(ElfW(Ehdr))) {
    return "truncated: " + std::to_string(size) + " bytes, less than an ELF header (" +
           std::to_string(sizeof(ElfW(Ehdr))) + ")";
  }
  ElfW(Ehdr) header;
  std::memcpy(&header, bytes.data(), sizeof header);
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (header.e_ident[EI_CLASS] != kClass)
    return std::string(kClass == ELFCLASS64 ? "not a 64-bit ELF file" : "not a 32-bit ELF file");
  constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header.e_ident[EI_DATA] != kData) {
    return std::string(kData == ELFDATA2LSB ? "not a little-endian ELF file" : "not a big-endian ELF file");
  }
  if (header.e_type != ET_DYN) return "not a shared object (ELF type " + std::to_string(header.e_type) + ")";
  if (&__ehdr_start != nullptr && header.e_machine != __ehdr_start.e_machine) {
    return "built for ELF machine " + std::to_string(header.e_machine) + ", not this computer's " +
           std::to_string(__ehdr_start.e_machine);
  }
  if (header.e_phentsize != sizeof(ElfW(Phdr))) {
    return "program headers of " + std::to_string(header.e_phentsize) + " bytes, not " +
           std::to_string(sizeof(ElfW(Phdr)));
  }
  if (header.e_phnum == 0 || header.e_phnum > kMaxProgramHeaders) {
    return std::to_string(header.e_phnum) + " program headers (a module has 1 to " +
           std::to_string(kMaxProgramHeaders) + ")";
  }
  std::optional<uint64_t> headersEnd = tableEnd(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)));
  if (!headersEnd || *headersEnd > size) return past("the program headers end", headersEnd.value_or(UINT64_MAX));
  bool loadable = false;
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  for (std::size_t index = 0; index < header.e_phnum; index++) {
    ElfW(Phdr)& segment = segments[index];
    std::memcpy(&segment, bytes.data() + header.e_phoff + index * sizeof segment, sizeof segment);
    std::string name = "segment " + std::to_string(index);
    std::optional<uint64_t> end = tableEnd(segment.p_offset, 1, segment.p_filesz);
    if (!end || *end > size) return past(name + " ends", end.value_or(UINT64_MAX));
    if (segment.p_type == PT_LOAD) {
      loadable = true;
      if (segment.p_filesz > segment.p_memsz) return name + " has more bytes in the file than in memory";
      // Code the file does not hold would run as zeros.
      if ((segment.p_flags & PF_X) != 0 && segment.p_filesz != segment.p_memsz) {
        return name + " holds code that is not in the file";
      }
      if (segment.p_memsz > kMaxSegmentBytes) {
        return name + " asks for " + std::to_string(segment.p_memsz) + " bytes of memory, more than a module may";
      }
    }
  }
  if (!loadable) return std::string("no segment to load");
  if (std::optional<std::string> problem = layoutProblem(bytes, segments)) return problem;
  if (header.e_shoff != 0 || header.e_shnum != 0) {
    if (header.e_shentsize != sizeof(ElfW(Shdr))) {
      return "section headers of " + std::to_string(header.e_shentsize) + " bytes, not " +
             std::to_string(sizeof(ElfW(Shdr)));
    }
    // A count of 0 at a table's offset means the count is in the first
    // entry, which must be there then.
    uint64_t count = header.e_shnum == 0 ? 1 : header.e_shnum;
    std::optional<uint64_t> sectionsEnd = tableEnd(header.e_shoff, count, sizeof(ElfW(Shdr)));
    if (!sectionsEnd || *sectionsEnd > size) return past("the section headers end", sectionsEnd.value_or(UINT64_MAX));
    // Every section the program uses in memory (its variables, its code)
    // inside the loaded segments.
    LoadedMemory memory(segments);
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    for (std::size_t index = 0; index < header.e_shnum; index++) {
      ElfW(Shdr)& section = sections[index];
      std::memcpy(&section, bytes.data() + header.e_shoff + index * sizeof section, sizeof section);
      bool threadLocal = (section.sh_flags & SHF_TLS) != 0 && section.sh_type == SHT_NOBITS;
      if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_size == 0 || threadLocal) continue;
      const ElfW(Phdr)* load = memory.holding(section.sh_addr, section.sh_size);
      if (load == nullptr) return "section " + std::to_string(index) + " lies outside the loaded segments";
      // Memory the program reads, writes or runs, mapped for it.
      uint32_t needed = PF_R | ((section.sh_flags & SHF_WRITE) != 0 ? PF_W : 0) |
                        ((section.sh_flags & SHF_EXECINSTR) != 0 ? PF_X : 0);
      if ((load->p_flags & needed) != needed) {
        return "section " + std::to_string(index) + " is mapped without the access it needs";
      }
    }
    if (std::optional<std::string> problem = sectionsProblem(bytes, segments, sections, header.e_shstrndx)) {
      return problem;
    }
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::vector<char>& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t count = ::write(fd, data, left);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      if (count == 0) errno = EIO;
      return false;
    }
    data += count;
    left -= static_cast<std::size_t>(count);
  }
  return true;
}

// Why code cannot be mapped from the file, or nothing: a noexec mount or a
// security policy refuses PROT_EXEC, which dlopen would only report as
// "failed to map segment".
std::optional<std::string> execRefusal(int fd) {
  void* page =
      ::mmap(nullptr, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
  if (page == MAP_FAILED) return "code cannot be mapped from it (" + reason(errno) + ")";
  ::munmap(page, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  return std::nullopt;
}

// Whether a module the dynamic loader still holds was opened by this name.
bool nameInUse(const std::string& name) {
  struct Search {
    const std::string* name;
    bool found;
  } search{&name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* wanted = static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && *wanted->name == info->dlpi_name) wanted->found = true;
        return wanted->found ? 1 : 0;
      },
      &search);
  return search.found;
}

// dlerror's text without the name the module was opened by (a descriptor
// or a temporary copy), which the message replaces with the module's path.
std::string loaderError(const std::string& openedAs) {
  const char* text = dlerror();
  std::string why = text ? text : "unknown error";
  if (why.starts_with(openedAs + ": ")) why.erase(0, openedAs.size() + 2);
  return why;
}

// The copy in the temporary folder exists only while dlopen maps it; a
// fatal signal then (a fault in the module's constructors, or SIGINT where
// nothing catches it) removes it before the process ends.
char copyPath[PATH_MAX];
char copyFolder[PATH_MAX];
constexpr int kCleanupSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[std::size(kCleanupSignals)];

void removeCopyAndRedeliver(int signal) {
  ::unlink(copyPath);
  ::rmdir(copyFolder);
  for (std::size_t index = 0; index < std::size(kCleanupSignals); index++) {
    if (kCleanupSignals[index] == signal) ::sigaction(signal, &previousActions[index], nullptr);
  }
  // A fault recurs as the handler returns; any other signal is sent again.
  ::raise(signal);
}

struct CopyCleanup {
  std::string folder;
  std::string copy;
  bool guarded = false;
  // Only signals that would end the process untidily are taken over; one
  // the program catches or ignores is left to it.
  void guard() {
    std::snprintf(copyPath, sizeof copyPath, "%s", copy.c_str());
    std::snprintf(copyFolder, sizeof copyFolder, "%s", folder.c_str());
    struct sigaction action {};
    action.sa_handler = removeCopyAndRedeliver;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (std::size_t index = 0; index < std::size(kCleanupSignals); index++) {
      ::sigaction(kCleanupSignals[index], nullptr, &previousActions[index]);
      if (previousActions[index].sa_handler == SIG_DFL) ::sigaction(kCleanupSignals[index], &action, nullptr);
    }
    guarded = true;
  }
  ~CopyCleanup() {
    if (guarded) {
      for (std::size_t index = 0; index < std::size(kCleanupSignals); index++) {
        if (previousActions[index].sa_handler == SIG_DFL)
          ::sigaction(kCleanupSignals[index], &previousActions[index], nullptr);
      }
    }
    if (!copy.empty()) ::unlink(copy.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

}  // namespace

std::shared_ptr<const ProgramImage> ProgramImage::fromFile(const std::string& path, std::optional<CpuId> cpu) {
  const std::string shown = printablePath(path);
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) throw std::runtime_error("cannot open program " + shown + ": " + reason(errno));
  struct stat status;
  if (::fstat(file.fd, &status) != 0) throw std::runtime_error("cannot open program " + shown + ": " + reason(errno));
  if (!S_ISREG(status.st_mode)) throw std::runtime_error("cannot open program " + shown + ": not a regular file");
  if (static_cast<uint64_t>(status.st_size) > kMaxBytes) {
    throw std::runtime_error("not a program module: " + shown + " (" + std::to_string(status.st_size) +
                             " bytes, more than a module can be)");
  }
  auto image = std::make_shared<ProgramImage>();
  image->path_ = path;
  image->cpu_ = cpu;
  image->bytes_.resize(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < image->bytes_.size()) {
    ssize_t got = ::read(file.fd, image->bytes_.data() + done, image->bytes_.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error("cannot read program " + shown + ": " + reason(errno));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  image->bytes_.resize(done);
  const std::vector<char>& bytes = image->bytes_;
  if (bytes.size() < 4 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
    throw std::runtime_error("not a program module: " + shown);
  }
  if (std::optional<std::string> problem = elfProblem(bytes)) {
    throw std::runtime_error("not a program module: " + shown + " (" + *problem + ")");
  }
  return image;
}

// The dynamic loader shares a module between loads of the same name (and a
// module can outlive its dlclose), so each load opens its copy under a name
// no module the loader holds has. The copy is made in memory (memfd_create)
// and opened as /proc/self/fd/N, so nothing is written to a folder and a
// temporary folder mounted noexec does not matter; where that cannot be
// done, the copy goes to a file in a folder only this user can enter
// (mkdtemp, mode 0700) under a name never used before in this process,
// created exclusively without following links and removed with its folder
// as soon as it is mapped.
//
// PIXITONE_TEST_NO_MEMFD (set to anything) turns the copy in memory off,
// for tests of the folder's path; it is not meant for use otherwise.
LoadedProgram::LoadedProgram(const ProgramImage& image) : path_(image.path()) {
  static std::mutex loading;
  std::lock_guard<std::mutex> lock(loading);
  const std::string shown = printablePath(path_);
  std::string inMemory;  // why the copy in memory was not used
  if (std::getenv("PIXITONE_TEST_NO_MEMFD") != nullptr) {
    inMemory = "turned off (PIXITONE_TEST_NO_MEMFD)";
  } else if (FileDescriptor memory{::memfd_create("pixitone-program", MFD_CLOEXEC)}; memory.fd < 0) {
    inMemory = "memfd_create: " + reason(errno);
  } else if (!writeAll(memory.fd, image.bytes())) {
    inMemory = "cannot copy the module: " + reason(errno);
  } else if (std::optional<std::string> refusal = execRefusal(memory.fd)) {
    inMemory = *refusal;
  } else {
    // Another descriptor for the same copy when a module the loader holds
    // was opened by this one's name.
    FileDescriptor alias;
    int fd = memory.fd;
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    while (nameInUse(name)) {
      int next = ::fcntl(memory.fd, F_DUPFD_CLOEXEC, fd + 1);
      if (next < 0) break;
      if (alias.fd >= 0) ::close(alias.fd);
      alias.fd = fd = next;
      name = "/proc/self/fd/" + std::to_string(fd);
    }
    if (nameInUse(name)) {
      inMemory = "no free descriptor name";
    } else if (::access(name.c_str(), R_OK) != 0) {
      inMemory = "/proc/self/fd is not available (" + reason(errno) + ")";
    } else {
      handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_ == nullptr) throw std::runtime_error("cannot load program " + shown + ": " + loaderError(name));
    }
  }

  if (handle_ == nullptr) {
    static std::atomic<unsigned> loads{0};
    const std::string folderShown = printablePath(temporaryFolder());
    auto neither = [&](const std::string& why) {
      return std::runtime_error("cannot load program " + shown + ": in memory: " + inMemory +
                                "; in the temporary folder " + folderShown + ": " + why);
    };
    struct statvfs volume;
    if (::statvfs(temporaryFolder().c_str(), &volume) == 0 && (volume.f_flag & ST_NOEXEC) != 0) {
      throw neither("it is mounted noexec");
    }
    std::string pattern = temporaryFolder() + "/pixitone-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw neither("cannot create a folder: " + reason(errno));
    CopyCleanup cleanup{pattern, pattern + "/program-" + std::to_string(loads++) + ".so"};
    cleanup.guard();
    {
      FileDescriptor file{::open(cleanup.copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
      if (file.fd < 0) throw neither("cannot create " + printablePath(cleanup.copy) + ": " + reason(errno));
      if (!writeAll(file.fd, image.bytes())) throw neither("cannot copy the module: " + reason(errno));
      if (std::optional<std::string> refusal = execRefusal(file.fd)) throw neither(*refusal);
      int fd = file.fd;
      file.fd = -1;
      if (::close(fd) != 0) throw neither("cannot copy the module: " + reason(errno));
    }
    handle_ = dlopen(cleanup.copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load program " + shown + ": " + loaderError(cleanup.copy));
  }

  if (std::optional<CpuId> expected = image.cpu()) {
    auto* built = static_cast<const char*>(dlsym(handle_, PIXITONE_PROGRAM_CPU));
    std::string builtFor = built == nullptr ? "" : std::string(built, strnlen(built, 8));
    if (builtFor != cpuName(*expected)) {
      dlclose(handle_);
      handle_ = nullptr;
      if (builtFor == cpuName(otherCpu(*expected))) {
        throw std::runtime_error(shown + " is built for " + processorName(otherCpu(*expected)) + ", not " +
                                 processorName(*expected));
      }
      throw std::runtime_error(shown + " is not a Pixitone program (no " PIXITONE_PROGRAM_CPU ")");
    }
  }
}

LoadedProgram::~LoadedProgram() {
  if (handle_ != nullptr) {
    dlclose(handle_);
  }
}

void* LoadedProgram::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace pixitone::host
