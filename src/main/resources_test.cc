// The Windows resources compiled into the executables (icon group, version information,
// manifest), read back from ombrevo-invoke.exe beside the test binary. OMBREVO_VERSION is the
// project's version, defined by the build.
#include <windows.h>
// windows.h first: winver.h needs its types.
#include <winver.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/app_dirs.h"
#include "platform/utf8.h"

namespace ombrevo {
namespace {

// This is 0x0409, the same language as the first half of "040904b0" in the version query below.
constexpr WORD kEnglishUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Loads the executable afresh for each test as data, so its resources can be read without running
// it.
class ExecutableResources : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::filesystem::path> dir = platform::resource_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    exe_ = *dir / "ombrevo-invoke.exe";
    // With these flags no code of the module runs and its imports are not loaded, but resource
    // lookups work.
    module_ = LoadLibraryExW(exe_.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after a failed assertion in SetUp, when there may be no module to free.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Copies a resource's raw bytes, or gives an empty text when there is none with this type,
  // number and language. The locked pointer belongs to the module, hence the copy; it needs no
  // release of its own.
  std::string resource(LPCWSTR type, WORD id) {
    HRSRC found = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), kEnglishUnitedStates);
    if (found == nullptr) return {};
    const char* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(data, SizeofResource(module_, found));
  }

  std::filesystem::path exe_;
  HMODULE module_ = nullptr;
};

TEST_F(ExecutableResources, IconGroupHoldsSixSizesOf32Bits) {
  std::string group = resource(RT_GROUP_ICON, 32512);
  ASSERT_GE(group.size(), 6u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  // The header is three 16-bit little-endian fields, and the count of images is the third.
  const unsigned count = bytes[4] | (bytes[5] << 8);
  ASSERT_EQ(count, 6u);
  // A 6-byte header and 14 bytes for each image: 6 + 14 * 6 = 90.
  ASSERT_EQ(group.size(), 6u + 14u * count);
  const unsigned sizes[] = {16, 24, 32, 48, 64, 256};
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = bytes + 6 + 14 * i;
    // The width has a single byte, which cannot hold 256; the format writes 0 for it.
    EXPECT_EQ(entry[0] == 0 ? 256u : entry[0], sizes[i]);
    EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << "bits per pixel of size " << sizes[i];
  }
}

TEST_F(ExecutableResources, VersionInformationNamesTheProduct) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exe_.c_str(), 0, size, block.data()));
  struct Case {
    const wchar_t* key;
    const char* value;
  };
  const Case cases[] = {
      {L"CompanyName", "ombrevo"},          {L"FileDescription", "Ombrevo Desktop"},
      {L"ProductName", "Ombrevo Desktop"},  {L"FileVersion", OMBREVO_VERSION},
      {L"ProductVersion", OMBREVO_VERSION},
  };
  for (const Case& c : cases) {
    // The table name is the language 0x0409 followed by the code page 0x04B0, which is 1200,
    // Unicode.
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + c.key;
    wchar_t* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << c.value;
    // The length counts the closing null character: "ombrevo" comes back as 8, and 7 are compared.
    EXPECT_EQ(platform::narrow(std::wstring_view(text, length > 0 ? length - 1 : 0)), c.value);
  }
}

TEST_F(ExecutableResources, ManifestAsksForCommonControlsPerMonitorDpiAndUtf8) {
  // Number 1 is where Windows looks for an executable's own manifest.
  std::string manifest = resource(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        ">PerMonitorV2</dpiAwareness>", ">true/pm</dpiAware>", ">UTF-8</activeCodePage>"}) {
    // The parts are sought as plain text, so other spacing or another order of attributes fails
    // here even where the XML means the same.
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace ombrevo
