// The settings program as a whole: its profile name, its version note and
// its installed files.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "configurator/QuilletApp.h"
#include "tests/support/TestEnv.h"

namespace quillet::testing {
namespace {

// Pins down that the directory and only the last extension are dropped, so "my.tool.bin" keeps
// "my.tool", and that a name without an extension simply gains ".INI".
TEST(QuilletApp, ProfileIsNamedAfterTheProgramFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Quillet", "Quillet.INI"},
      {"Quillet", "Quillet.INI"},
      {"/opt/x/Quillet.EXE", "Quillet.INI"},
      {"/opt/x/my.tool.bin", "my.tool.INI"},
      {"/opt/x/Settings", "Settings.INI"},
  };
  for (const auto& [path, profile] : cases) EXPECT_EQ(CQuilletApp::ProfileNameFor(path), profile) << path;
}

// The NAME=VALUE texts of the version note in an ELF file.
std::map<std::string, std::string> VersionNote(const std::string& bytes) {
  std::map<std::string, std::string> out;
  // Input shorter than an ELF header gives an empty map, which then fails the caller's comparison.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  auto section = [&](int i) {
    Elf64_Shdr sh;
    // Copying avoids reading a header through a pointer that may not be aligned for it.
    std::memcpy(&sh, bytes.data() + eh.e_shoff + static_cast<std::size_t>(i) * eh.e_shentsize, sizeof sh);
    return sh;
  };
  // Section names lie in a section of their own; each header's sh_name is an offset into it.
  const Elf64_Shdr names = section(eh.e_shstrndx);
  for (int i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    if (std::string(bytes.data() + names.sh_offset + sh.sh_name) != ".note.quillet.version") continue;
    EXPECT_EQ(sh.sh_type, static_cast<Elf64_Word>(SHT_NOTE));
    const char* note = bytes.data() + sh.sh_offset;
    std::uint32_t head[3];
    std::memcpy(head, note, sizeof head);
    EXPECT_EQ(std::string(note + 12), "Quillet");
    // The three head words take 12 bytes, and the name field is rounded up to a multiple of four:
    // its size of 8 stays 8, so the descriptor starts at byte 20.
    const char* desc = note + 12 + ((head[0] + 3) & ~3u);
    for (const char* p = desc; p < desc + head[1] && *p; p += std::strlen(p) + 1) {
      const std::string entry(p);
      const auto eq = entry.find('=');
      out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  return out;
}

TEST(QuilletApp, BinaryCarriesItsVersionInformation) {
  std::ifstream in(Program("Quillet"), std::ios::binary);
  ASSERT_TRUE(in) << Program("Quillet");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The values are spelled out instead of taken from Version.h, so a version change there must be
  // repeated here.
  const std::map<std::string, std::string> expected = {
      {"FileVersion", "1.0.0.1"},
      {"ProductVersion", "1.0.0.1"},
      {"Comments", "Configurator for Quillet Conduits"},
      {"FileDescription", "Quillet Application"},
      {"ProductName", "Quillet Application"},
      {"InternalName", "Quillet"},
      {"OriginalFilename", "Quillet.EXE"},
  };
  EXPECT_EQ(VersionNote(bytes), expected);
}

TEST(QuilletApp, DesktopEntryStartsTheProgramWithItsIcon) {
  std::ifstream in(SourceDir() / "configurator" / "quillet.desktop");
  const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading line break ties a key to the start of its line, so "TryExec=Quillet" would not
  // pass for "Exec=Quillet". The group header has none because it may open the file.
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=Quillet\n", "\nIcon=quillet\n",
                           "\nName=Quillet\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
  // The icons are looked for in the build directory, while the desktop entry is read from the
  // source tree.
  for (const int size : {16, 32, 48}) {
    EXPECT_TRUE(std::filesystem::exists(BuildDir() / "configurator" / "icons" /
                                        ("quillet-" + std::to_string(size) + ".png")))
        << size;
  }
}

}  // namespace
}  // namespace quillet::testing
