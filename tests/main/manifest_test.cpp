// The application manifest that Windows reads from Kronvel.exe when the
// process starts, read back from the built program's resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace kronvel {
namespace {

// Builds the path of the built program from this test binary's folder plus KRONVEL_EXE_FROM_TESTS,
// with forward slashes turned into backslashes. It loads the program only as data and an image
// resource, so none of its code runs, and copies out resource 1 of type RT_MANIFEST. A path that
// is too long, a failed load or a missing resource gives nothing.
std::optional<std::string> program_manifest() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  std::wstring path(self, n);
  // Everything after the last separator is erased, keeping the folder and its trailing backslash.
  path.erase(path.find_last_of(L"\\/") + 1);
  // Each byte is widened on its own, so the macro's path is taken as ASCII.
  for (char c : std::string(KRONVEL_EXE_FROM_TESTS)) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);

  HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (program == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (HRSRC res = FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    HGLOBAL loaded = LoadResource(program, res);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    // The resource is not NUL-terminated, so its length comes from SizeofResource.
    if (bytes != nullptr) text.emplace(static_cast<const char*>(bytes), SizeofResource(program, res));
  }
  // The copy is made before the module is freed, because the locked bytes point into its mapped
  // image.
  FreeLibrary(program);
  return text;
}

// The text of the first element with this start tag, or nothing.
std::optional<std::string> element_text(const std::string& xml, const std::string& start_tag) {
  // The start tag must match exactly, attributes included. For "<a>x</a>" with "<a>", the result
  // is "x".
  std::size_t at = xml.find(start_tag);
  if (at == std::string::npos) return std::nullopt;
  at += start_tag.size();
  std::size_t end = xml.find('<', at);
  if (end == std::string::npos) return std::nullopt;
  return xml.substr(at, end - at);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(Manifest, ProgramIsPerMonitorV2AwareAndMadeForWindows10And11) {
  auto manifest = program_manifest();
  ASSERT_TRUE(manifest) << "Kronvel.exe carries no manifest (resource 1 of type RT_MANIFEST)";
  const std::string& xml = *manifest;
  EXPECT_NE(xml.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
            std::string::npos);

  // Windows 10 1703 and later read dpiAwareness, whose first known entry counts.
  auto awareness = element_text(
      xml, "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">");
  ASSERT_TRUE(awareness);
  // Takes the first comma-separated entry, lowercased and with spaces removed: " PerMonitorV2,
  // PerMonitor" becomes "permonitorv2".
  std::string first = lower(awareness->substr(0, awareness->find(',')));
  first.erase(std::remove_if(first.begin(), first.end(), [](unsigned char c) { return std::isspace(c); }),
              first.end());
  EXPECT_EQ(first, "permonitorv2");
  // Older Windows 10 read only dpiAware.
  auto aware = element_text(xml, "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">");
  ASSERT_TRUE(aware);
  EXPECT_EQ(lower(*aware), "true/pm");
  // The asm.v3 application element must open before dpiAwareness.
  EXPECT_LT(xml.find("<application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"),
            xml.find("<dpiAwareness"));

  // One id stands for Windows 10 and 11.
  EXPECT_NE(xml.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"),
            std::string::npos);
  // The id is compared exactly as written, including its braces and case.
  EXPECT_NE(xml.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
}

}  // namespace
}  // namespace kronvel
