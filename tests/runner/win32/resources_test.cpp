// What dunmora.exe carries, read back from the PE file with independent tools: the icon
// group (wrestool, icotool), the version block, the manifest (xmllint) and the imports
// (objdump).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// DUNMORA_WIN32_BIN has to be set before a test runs, because std::string cannot be built from the
// null that getenv gives for a missing variable. The same holds for the scratch folder below.
std::string Exe() { return std::string(std::getenv("DUNMORA_WIN32_BIN")) + "/dunmora.exe"; }

// The folder is made on each call; create_directories accepts one that exists, so tests can run in
// any order and reuse it.
std::string Scratch(const std::string& name) {
  const std::string folder = std::getenv("DUNMORA_WIN32_SCRATCH");
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

// Gathers standard output only. The command's exit status is not looked at, so a tool that fails
// shows up as empty or short text in the caller's comparison.
std::string Capture(const std::string& command) {
  // pclose as the deleter also ends the pipe when an append throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  std::array<char, 4096> buffer;
  // The byte count from fread is passed to append, so the NUL bytes in raw resources are kept.
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) out.append(buffer.data(), n);
  return out;
}

// A resource's raw bytes.
std::string Resource(const std::string& type, const std::string& name) {
  // The single quotes keep a path with spaces one shell word.
  return Capture("wrestool -x --raw --type=" + type + " --name=" + name + " '" + Exe() + "'");
}

TEST(RunnerResources, IconGroup101HoldsSevenPngImagesFrom16To256) {
  const std::string ico = Scratch("dunmora-101.ico");
  // icotool reads a file, so the group is written out first; without it the rest of the test has
  // nothing to read, hence ASSERT.
  ASSERT_EQ(std::system(("wrestool -x --type=14 --name=101 -o '" + ico + "' '" + Exe() + "'").c_str()), 0);
  const std::string listing = Capture("icotool -l '" + ico + "'");
  std::vector<int> widths;
  // An image of another colour depth does not match, so it is missing from `widths` and the list
  // comparison fails.
  const std::regex entry(R"(--width=(\d+) --height=(\d+) --bit-depth=32)");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), entry); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1], (*it)[2]);
    widths.push_back(std::stoi((*it)[1]));
  }
  // Comparing whole lists also checks the order and rules out duplicates or extra sizes.
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 128, 256})) << listing;
  // Each image is stored as PNG.
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(Resource("3", std::to_string(n)).substr(1, 3), "PNG") << n;
}

TEST(RunnerResources, VersionBlockNamesTheProductAndVersion) {
  // Resource type 16 is RT_VERSION.
  const std::string block = Resource("16", "1");
  // The fixed part starts with its signature; file and product versions follow.
  const std::string signature("\xbd\x04\xef\xfe", 4);
  // The signature is searched for because a header and a UTF-16 key come before the fixed part.
  const auto at = block.find(signature);
  ASSERT_NE(at, std::string::npos);
  // Reads a little-endian 32-bit value, offset counted from the signature. The highest byte is
  // taken first: 0c 00 09 00 gives 0x0009000c. The uint8_t cast stops bytes above 0x7f from being
  // sign-extended.
  auto word = [&](size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(block[at + offset + i]);
    return v;
  };
  // Each version is two words with two 16-bit numbers in each, the more significant in the upper
  // half.
  EXPECT_EQ(word(8), (0u << 16) | 2u);    // file version 0.2
  EXPECT_EQ(word(12), (9u << 16) | 12u);  // .9.12
  EXPECT_EQ(word(16), (0u << 16) | 2u);   // product version
  EXPECT_EQ(word(20), (9u << 16) | 12u);

  // The string table is UTF-16: keep the ASCII letters and mark each run of padding once.
  std::string text;
  // Steps by whole UTF-16 units; `i + 1` keeps an odd last byte from being read past the end. The
  // bytes of "A", "B", NUL, NUL become "AB|".
  for (size_t i = 0; i + 1 < block.size(); i += 2) {
    const char c = block[i];
    if (block[i + 1] == 0 && c >= 0x20 && c < 0x7f) {
      text += c;
    } else if (text.empty() || text.back() != '|') {
      text += '|';
    }
  }
  // The bars at both ends make each match exact: a value of "dunmora2" would not satisfy
  // "|ProductName|dunmora|".
  for (const char* pair : {"|FileDescription|dunmora|", "|InternalName|dunmora|", "|ProductName|dunmora|",
                           "|OriginalFilename|dunmora.exe|", "|FileVersion|0.2.9.12|", "|ProductVersion|0.2.9.12|",
                           "|CompanyName|Dunmora|"})
    EXPECT_NE(text.find(pair), std::string::npos) << pair << " in " << text;
}

TEST(RunnerResources, ManifestAsksForInvokerRightsPerMonitorDpiAndWindows10) {
  const std::string manifest = Scratch("dunmora.manifest.xml");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // xmllint opens it.
  std::ofstream(manifest, std::ios::binary) << Resource("24", "1");
  auto xpath = [&](const std::string& expression) {
    // Error output is merged in, so a parse error appears as the actual value of the failed
    // comparison.
    std::string value = Capture("xmllint --xpath \"" + expression + "\" '" + manifest + "' 2>&1");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  // local-name() matches the element whatever namespace the manifest declares for it.
  EXPECT_EQ(xpath("string(//*[local-name()='requestedExecutionLevel']/@level)"), "asInvoker");
  EXPECT_EQ(xpath("string(//*[local-name()='dpiAwareness'])"), "PerMonitorV2");
  EXPECT_EQ(xpath("string(//*[local-name()='dpiAware'])"), "true/pm");
  // string() takes the first matching node, so this checks the first supportedOS entry.
  EXPECT_EQ(xpath("string(//*[local-name()='supportedOS']/@Id)"), "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
}

TEST(RunnerResources, SixtyFourBitGuiProgramBoundToEngineAndPlugins) {
  // The -p listing holds both the subsystem field and the import table, so one run serves all
  // checks below.
  const std::string headers = Capture("x86_64-w64-mingw32-objdump -p '" + Exe() + "'");
  EXPECT_NE(headers.find("pei-x86-64"), std::string::npos);
  EXPECT_NE(headers.find("Subsystem\t\t00000002\t(Windows GUI)"), std::string::npos);
  for (const char* dll : {"dunmora_engine.dll", "deep_links_plugin.dll", "file_selector_plugin.dll",
                          "secure_storage_plugin.dll", "printing_plugin.dll", "url_launcher_plugin.dll"})
    EXPECT_NE(headers.find(std::string("DLL Name: ") + dll), std::string::npos) << dll;
  // Nothing of the compiler's runtime must be needed beside the program.
  for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread"})
    EXPECT_EQ(headers.find(runtime), std::string::npos) << runtime;
}

}  // namespace
