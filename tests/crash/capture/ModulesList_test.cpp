/*
 * Checks the module registry, which keeps one entry per loaded object holding its kind, options,
 * exports, version, compile date and debug data. StartModulesList and StopModulesList bracket the
 * fixture tests, and FindModule or FindModuleOfAddress create and return entries. Data is embedded
 * in copies of the test library, either appended to the file or added as a section with objcopy,
 * and the registry reads it back once the copy is loaded with dlopen. Other tests parse both data
 * forms directly and cover the light form, dropping rewritten modules, options published through a
 * shared block, and the embed and options tools.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "crash/capture/CurrentModule.h"
#include "crash/capture/ElfFile.h"
#include "crash/capture/EmbeddedData.h"
#include "crash/writers/EmbeddedDataWriter.h"
#include "crash/writers/OptionsText.h"
#include "crash/capture/SharedBlock.h"
#include "crash/capture/ZeriruModulesList.h"
#include "platform/LoadedObjects.h"

// Exported by the test library; taking its address is how the tests reach that library's handle.
extern "C" int CaptureTestLibTwice(int x);

namespace fs = std::filesystem;

namespace {

class Registry : public testing::Test {
 protected:
  void SetUp() override { StartModulesList(); }
  // Light form is reset here so that a test which turns it on cannot leak it into the next one.
  void TearDown() override {
    StopModulesList();
    SetLightForm(false);
  }
};

// Maps an address to the handle of the loaded object containing it, or 0 when no object contains
// it, which the callers assert against.
std::uintptr_t HandleOf(const void *address) {
  const auto object = platform::LoadedObjectOfAddress(reinterpret_cast<std::uintptr_t>(address));
  return object ? object->handle : 0;
}

// Removes the folder of library copies when the tests end.
class TempDirCleanup : public testing::Environment {
 public:
  void TearDown() override;
};
// Registered during static initialisation; gtest takes ownership of the environment and runs its
// TearDown once, after every test has run.
const auto *const kCleanup = testing::AddGlobalTestEnvironment(new TempDirCleanup);

fs::path TempDir() {
  // Built once, on first use; the process id in the name keeps two runs of this binary from
  // sharing or removing each other's copies.
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("zeriru-modules-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void TempDirCleanup::TearDown() {
  // The error_code overload keeps a failed removal from throwing while the run ends.
  std::error_code ec;
  fs::remove_all(TempDir(), ec);
}

void Append(const fs::path &file, const std::string &bytes) {
  // Append mode puts the bytes after the existing file contents, which is where the appended data
  // form lives.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A copy of the test library under a new name, loaded; its handle.
std::uintptr_t LoadCopy(const fs::path &copy) {
  // dlsym on the returned handle resolves the copy's own export, so HandleOf yields the copy's
  // handle rather than the linked test library's.
  void *library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  // Returning 0 lets each caller's ASSERT_NE(handle, 0) stop the test.
  if (!library) return 0;
  return HandleOf(dlsym(library, "CaptureTestLibTwice"));
}

fs::path FreshCopy(const std::string &name) {
  // Each test uses its own name, so each copy is a separate file and loads as its own object.
  // Overwriting restores a pristine library if the name already exists.
  const fs::path copy = TempDir() / ("lib" + name + ".so");
  fs::copy_file(CAPTURE_TESTLIB_PATH, copy, fs::copy_options::overwrite_existing);
  return copy;
}

}  // namespace

// The test program itself carries embedded options written at build time. The program is an
// executable, so no exports are listed for it.
TEST_F(Registry, OwnModuleCarriesTheEmbeddedOptions) {
  TZeriruModuleInfo *info = FindModule(CurrentModuleHandle());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FileName, platform::MainProgramFileName());
  EXPECT_TRUE(info->HasReporterData);
  EXPECT_EQ(info->DataVersion, 6006);
  EXPECT_GT(info->CompileDate, 44000.0) << "a date after 2020";
  EXPECT_EQ(info->Kind, kModuleKindExecutable);
  EXPECT_EQ(info->Exports.Count(), 0) << "the program's exports are not listed";
  EXPECT_TRUE(info->DebugData && !info->DebugData->empty()) << "the debug block made from the line table";
  EXPECT_TRUE(info->DebugPasswordValid) << "written with the empty password";
  const auto &o = *info->Options;
  EXPECT_EQ(o.MailTo(), "capture-tests@localhost");
  EXPECT_EQ(o.MailSubject(), "Capture tests: %_ExceptMsg%");
  EXPECT_EQ(o.DialogType(), 3);
  EXPECT_EQ(o.LogMaxEntries(), 77);
  EXPECT_EQ(o.SendOptions(), 0x59);
  EXPECT_EQ(o.SmtpPort(), 25) << "what the file does not name keeps its default";
  ASSERT_EQ(o.Filters().Count(), 2);
  // Item(1) is the second of the two filters.
  EXPECT_EQ(o.Filters().Item(1), (TZeriruExceptionFilter{true, "EConvertError", "Número inválido", 2, 3, 2, 1}));
  EXPECT_EQ(o.RawText(3), "Erro na execução");
  EXPECT_EQ(o.ModuleName(), info->FileName);
  // The current options are the very object held by the module's entry, not an equal copy.
  EXPECT_EQ(&CurrentZeriruVuvOptions(), info->Options.get());
  // A second lookup of the same handle returns the same pointer, so the module is not registered
  // twice.
  EXPECT_EQ(FindModule(CurrentModuleHandle()), info) << "registered once";
  EXPECT_EQ(FindModuleOfAddress(reinterpret_cast<std::uintptr_t>(&HandleOf)), info);
  EXPECT_TRUE(HasReporterData(info->ModuleHandle));
  EXPECT_TRUE(HasCurrentReporterData(info->ModuleHandle));
  EXPECT_FALSE(IsLibraryModule(info->ModuleHandle));
}

// A library with no embedded data still gets an entry. The version reads as 6006, the compile date
// as 0, and the options are the defaults, so DialogType is 2 where the program's embedded options
// give 3.
TEST_F(Registry, LibraryWithoutDataGetsDefaultsAndExports) {
  const std::uintptr_t handle = HandleOf(reinterpret_cast<void *>(&CaptureTestLibTwice));
  TZeriruModuleInfo *info = FindModule(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->HasReporterData);
  EXPECT_EQ(info->DataVersion, 6006);
  EXPECT_EQ(info->CompileDate, 0);
  EXPECT_EQ(info->Kind, kModuleKindLibrary);
  EXPECT_EQ(info->FileSize, fs::file_size(info->FileName));
  TZeriruModuleOptions defaults("", false);
  EXPECT_EQ(info->Options->MailTo(), defaults.MailTo());
  EXPECT_EQ(info->Options->DialogType(), 2);
  const auto *f = info->Exports.FindByName("CaptureTestLibTwice");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Address, reinterpret_cast<std::uintptr_t>(&CaptureTestLibTwice));
  EXPECT_GT(f->Size, 0u);
  // Lookup by address works over the function's whole range, so an address one byte past its start
  // still finds it.
  EXPECT_EQ(info->Exports.FindByAddress(f->Address + 1), f);
  // Without a symbol size: up to and including the return (mov 2 + add 3 + ret 1).
  const auto *unsized = info->Exports.FindByName("CaptureTestLibUnsized");
  ASSERT_NE(unsized, nullptr);
  EXPECT_EQ(unsized->Size, 6u);
  EXPECT_TRUE(IsLibraryModule(handle));
  EXPECT_FALSE(HasReporterData(handle));
  EXPECT_EQ(FindModuleOfAddress(reinterpret_cast<std::uintptr_t>(&CaptureTestLibTwice)), info);
}

TEST_F(Registry, SystemLibraryVersionAndSortedExports) {
  const std::uintptr_t handle = HandleOf(reinterpret_cast<void *>(&::getpid));
  TZeriruModuleInfo *info = FindModule(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->FileName.find("libc.so.6"), std::string::npos);
  EXPECT_EQ(info->FileVersion, "6");
  ASSERT_GT(info->Exports.Count(), 1000);
  // Non-decreasing rather than strictly increasing, so two exports at the same address are
  // allowed.
  for (int i = 1; i < info->Exports.Count(); ++i)
    ASSERT_LE(info->Exports.Item(i - 1).Address, info->Exports.Item(i).Address);
  EXPECT_NE(info->Exports.FindByName("getpid"), nullptr);
}

TEST_F(Registry, LibraryWithoutExportedFunctions) {
  // The library exports no function whose address could be taken, so its handle is found by
  // matching the exact path given to dlopen.
  void *library = dlopen(CAPTURE_TESTLIB_EMPTY_PATH, RTLD_NOW);
  ASSERT_NE(library, nullptr);
  const auto objects = platform::LoadedObjects();
  std::uintptr_t handle = 0;
  for (const auto &o : objects)
    if (o.fileName == CAPTURE_TESTLIB_EMPTY_PATH) handle = o.handle;
  ASSERT_NE(handle, 0u);
  TZeriruModuleInfo *info = FindModule(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Exports.Count(), 0);
}

// Handle 0 and addresses such as 0x1000 or 8 give no entry, and none is created for them.
TEST_F(Registry, NoModuleForNullOrUnknownHandles) {
  EXPECT_EQ(FindModule(0), nullptr);
  EXPECT_EQ(FindModule(0x1000), nullptr);
  EXPECT_EQ(FindModuleOfAddress(8), nullptr);
}

// This uses TEST rather than the fixture, so the registry has not been started and the current
// options cannot be served.
TEST(ModulesListLifecycle, CurrentOptionsBeforeStartUpIsAnAssertion) {
  ASSERT_EQ(ModulesList(), nullptr);
  try {
    CurrentZeriruVuvOptions();
    FAIL();
  } catch (const EAssertionFailed &e) {
    EXPECT_STREQ(e.what(),
                 "\r\nCannot use 'CurrentZeriruVuvOptions' function without activate ZeriruVuv.\r\n"
                 "To activate ZeriruVuv use the new IDE \"Project/ZeriruVuv Options...\" menu.");
    EXPECT_STREQ(kCurrentOptionsAssertionUnit, "ExceptionLog");
  }
  // Before start-up FindModule returns null rather than asserting.
  EXPECT_EQ(FindModule(CurrentModuleHandle()), nullptr);
}

TEST(ModulesListLifecycle, StartCreatesTheModuleBlockAndStopRemovesIt) {
  // Start-up creates a shared module block for the current module holding a single zero byte.
  // After stop the block can no longer be read.
  StartModulesList();
  EXPECT_EQ(ReadModuleBlock(CurrentModuleHandle()), std::string(1, '\0'));
  StopModulesList();
  EXPECT_FALSE(ReadModuleBlock(CurrentModuleHandle()));
}

// Data written into copies of the test library, read back by the registry after loading them.
struct DataCase {
  const char *name;
  bool resourceForm;
  // The version written into the data; the expected version shows how it is reported, e.g. 602 is
  // read as 6002 and 600 as 6000, while 6007 is refused.
  std::uint16_t storedVersion;
  bool breakZlib;
  bool expectRead;
  // When the data is refused, this is 6006, the same version a library without data reports.
  std::uint16_t expectVersion;
};

// This parameterised fixture only starts and stops the registry and leaves the light form as it
// is.
class EmbeddedDataCases : public testing::TestWithParam<DataCase> {
 protected:
  void SetUp() override { StartModulesList(); }
  void TearDown() override { StopModulesList(); }
};

TEST_P(EmbeddedDataCases, ReadOrIgnoredAsAWhole) {
  const auto &c = GetParam();
  TZeriruModuleOptions options("", false);
  options.SetMailTo("embedded@x");
  options.SetFreezeTimeout(9);
  const fs::path copy = FreshCopy(std::string("zt") + c.name);
  const double date = 45000.5;
  if (c.resourceForm) {
    // The nine 0x01 bytes are the symbol table that the check below expects to come back nine
    // bytes long.
    std::string blob = BuildResourceData(c.storedVersion, date, options, std::string(9, '\x01'), "", 1, 0);
    // With one byte flipped, the whole block is ignored, not only the options: mail, timeout and
    // date all fall back to defaults.
    if (c.breakZlib) blob[28 + 9 + 4] ^= 0x55;  // inside the compressed options
    const fs::path blobFile = copy.string() + ".eldata";
    std::ofstream(blobFile, std::ios::binary).write(blob.data(), static_cast<std::streamsize>(blob.size()));
    // objcopy must be on the PATH; the section is added to the copy before it is loaded.
    const std::string command = "objcopy --add-section " + std::string(kReporterSectionName) + "=" +
                                blobFile.string() + " " + copy.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
  } else {
    Append(copy, BuildAppendedData(c.storedVersion, date, options, ""));
  }
  const std::uintptr_t handle = LoadCopy(copy);
  ASSERT_NE(handle, 0u);
  TZeriruModuleInfo *info = FindModule(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->HasReporterData, c.expectRead);
  EXPECT_EQ(info->DataVersion, c.expectVersion);
  EXPECT_EQ(info->Options->MailTo(), c.expectRead ? "embedded@x" : TZeriruModuleOptions("", false).MailTo());
  // 60 is the default freeze timeout that a refused block leaves in place.
  EXPECT_EQ(info->Options->FreezeTimeout(), c.expectRead ? 9 : 60);
  EXPECT_EQ(info->CompileDate, c.expectRead ? date : 0.0);
  if (c.expectRead && c.resourceForm) {
    // The flags passed as 1 come back only for versions from 6000 up, which covers both section
    // cases that are read.
    EXPECT_EQ(info->LeakFlags, c.expectVersion >= 6000 ? 1 : 0);
    EXPECT_EQ(info->SymbolTable.size(), 9u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Registry, EmbeddedDataCases,
    testing::Values(DataCase{"Appended6006", false, 6006, false, true, 6006},
                    DataCase{"Appended602", false, 602, false, true, 6002},
                    DataCase{"Appended6007", false, 6007, false, false, 6006},
                    DataCase{"Section6006", true, 6006, false, true, 6006},
                    DataCase{"Section600", true, 600, false, true, 6000},
                    DataCase{"Section6007", true, 6007, false, false, 6006},
                    DataCase{"SectionBrokenZlib", true, 6006, true, false, 6006}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Registry, LightFormEntriesAreRegisteredAgainAfterwards) {
  // While the light form is on, entries carry no kind and no exports, and a repeated lookup
  // returns that light entry again.
  const std::uintptr_t handle = HandleOf(reinterpret_cast<void *>(&CaptureTestLibTwice));
  SetLightForm(true);
  TZeriruModuleInfo *light = FindModule(handle);
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Kind, kModuleKindUnknown);
  EXPECT_EQ(light->Exports.Count(), 0);
  EXPECT_EQ(FindModule(handle)->Kind, kModuleKindUnknown);
  SetLightForm(false);
  TZeriruModuleInfo *full = FindModule(handle);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Kind, kModuleKindLibrary);
  EXPECT_GT(full->Exports.Count(), 0);
  // Turning the light form off replaces the light entry rather than adding a second, so the one
  // library looked up here still counts once.
  EXPECT_EQ(ModulesList()->Count(), 1);
}

TEST_F(Registry, RewrittenLibraryGetsAFreshEntry) {
  const fs::path copy = FreshCopy("ztchanged");
  const std::uintptr_t handle = LoadCopy(copy);
  ASSERT_NE(FindModule(handle), nullptr);
  // This registers the program as well, giving the two entries counted next.
  FindModule(CurrentModuleHandle());
  EXPECT_EQ(ModulesList()->Count(), 2);
  DropChangedModules();
  EXPECT_EQ(ModulesList()->Count(), 2) << "nothing changed yet";
  // Moving the copy's modification time one hour back makes it differ from the time the entry
  // recorded, so the next DropChangedModules removes only that entry.
  fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
  DropChangedModules();
  ASSERT_EQ(ModulesList()->Count(), 1);
  EXPECT_EQ(ModulesList()->Item(0).ModuleHandle, CurrentModuleHandle());
  TZeriruModuleInfo *again = FindModule(handle);
  ASSERT_NE(again, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The time is kept in nanoseconds: seconds times 10^9 plus the nanosecond part, e.g. 2 s and 5
  // ns give 2000000005.
  EXPECT_EQ(again->LastWriteTime, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
}

TEST_F(Registry, OptionsPublishedByALibraryOverrideItsBuiltInOnes) {
  const fs::path copy = FreshCopy("ztpublished");
  // The built-in data holds default options, so any mail address other than the default can only
  // come from the published block.
  Append(copy, BuildAppendedData(6006, 1, TZeriruModuleOptions("", false), ""));
  const std::uintptr_t handle = LoadCopy(copy);
  // What that library's reporter writes when its options change.
  TZeriruModuleOptions published("", false);
  published.SetMailTo("published@lib");
  TByteWriter payload;
  // The payload is a leading byte of 1 followed by the saved options.
  payload.Write<std::uint8_t>(1);
  published.SaveToStream(payload);
  auto block = OpenSharedBlock(handle, "MODULE", static_cast<std::uint32_t>(payload.Bytes().size()));
  ASSERT_TRUE(block);
  std::memcpy(block->Payload(), payload.Bytes().data(), payload.Bytes().size());
  // The library's entry is first created here, after the block has been filled, and its options
  // come from the block.
  TZeriruModuleInfo *info = FindModule(handle);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Options->MailTo(), "published@lib");
  CloseSharedBlock(block);
}

TEST(EmbeddedData, DebugPartRoundTripAndDamage) {
  TZeriruModuleOptions options("", false), read("", false);
  const std::string debug = "unit table and lines";
  // A four-byte prefix followed by the deflated debug text; the parser keeps four bytes as the
  // check.
  const std::string part = std::string("\x10\xAB\x0F\x10", 4) + ZlibDeflate(debug);
  const std::string resource = BuildResourceData(6006, 2.25, options, "", part);
  auto data = ParseResourceData(resource, read, false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->DebugData, debug);
  EXPECT_EQ(data->DebugCheck.size(), 4u);
  EXPECT_FALSE(ParseResourceData(resource, read, true)->DebugData) << "light form reads no debug data";
  // Appended form: the trailing length and signature are not part of the data.
  std::string appended = BuildAppendedData(6006, 2.25, options, part);
  appended.resize(appended.size() - 8);
  ASSERT_TRUE(ParseAppendedData(appended, read, false));
  EXPECT_EQ(ParseAppendedData(appended, read, false)->DebugData, debug);
  // Truncation at the start, in the middle or three bytes short of the end is refused outright.
  for (std::size_t cut : {std::size_t{1}, std::size_t{30}, appended.size() - 3})
    EXPECT_FALSE(ParseAppendedData(appended.substr(0, cut), read, false)) << cut;
  std::string wrong = resource;
  // Byte 3 decides acceptance: 0x7F is refused, while 0x00 is still read.
  wrong[3] = 0x7F;
  EXPECT_FALSE(ParseResourceData(wrong, read, false));
  std::string oldSignature = resource;
  oldSignature[3] = 0x00;
  EXPECT_TRUE(ParseResourceData(oldSignature, read, false));
}

// The registry's form: the stream kept as it is carried, inflated by the first reader; a stream that
// does not inflate leaves no block, the data around it read.
TEST(EmbeddedData, DeferredDebugPartInflatesAtFirstNeed) {
  TZeriruModuleOptions options("", false), read("", false);
  options.SetMailTo("kept@options");
  // A long run of one character makes a large inflated block from a short stream.
  const std::string debug(200000, 'u');
  const std::string stream = ZlibDeflate(debug);
  struct Case {
    const char *name;
    std::string stream;
    bool inflates;
  };
  std::string damaged = stream;
  // Both the damaged and the cut stream still let the surrounding data parse; they fail only when
  // inflated.
  damaged[damaged.size() / 2] ^= 0x5A;
  for (const Case &c : {Case{"whole", stream, true}, Case{"damaged", damaged, false},
                        Case{"cut", stream.substr(0, stream.size() / 2), false}}) {
    SCOPED_TRACE(c.name);
    const std::string part = std::string("\x10\xAB\x0F\x10", 4) + c.stream;
    // The fourth argument keeps the debug stream as carried instead of inflating it during the
    // parse.
    auto data = ParseResourceData(BuildResourceData(6006, 2.25, options, "", part), read, false, true);
    ASSERT_TRUE(data) << "the stream is not inflated while the data is read";
    EXPECT_EQ(read.MailTo(), "kept@options");
    EXPECT_FALSE(data->DebugData);
    EXPECT_EQ(data->DebugStream, c.stream);
    const TDebugData block = TDebugData::Deflated(data->DebugStream);
    const TDebugData copy = block;
    EXPECT_TRUE(block.has_value()) << "a block is there until it is read";
    // Inflating through the copy also settles the original, because both share one block; after a
    // failed inflate neither reports a value.
    const std::string *bytes = copy.Get();
    EXPECT_EQ(bytes != nullptr, c.inflates);
    if (bytes) {
      EXPECT_EQ(*bytes, debug);
    }
    EXPECT_EQ(block.has_value(), c.inflates) << "the copies share the block";
    EXPECT_EQ(block.Get(), bytes);
  }
}

TEST(ZeriruEmbed, ReplacesEarlierDataAndRefusesBadOptions) {
  const fs::path copy = FreshCopy("ztembed");
  // The plain size is kept to check later that embedding made the file larger.
  const auto plainSize = fs::file_size(copy);
  const fs::path first = TempDir() / "first.options", second = TempDir() / "second.options",
                 bad = TempDir() / "bad.options";
  std::ofstream(first) << "MailTo = \"first@x\"\n";
  std::ofstream(second) << "MailTo = \"second@x\"\nWebMode = 2\n";
  // The unquoted value makes this file invalid; the tool must exit non-zero and leave the binary
  // unchanged.
  std::ofstream(bad) << "MailTo = first@x\n";
  const std::string tool = ZERIRU_EMBED_PATH;
  ASSERT_EQ(std::system((tool + " " + copy.string() + " " + first.string()).c_str()), 0);
  const auto onceSize = fs::file_size(copy);
  ASSERT_EQ(std::system((tool + " " + copy.string() + " " + second.string()).c_str()), 0);
  // A second embed replaces the first data rather than adding to it, so the size changes only by
  // the difference in content.
  EXPECT_EQ(fs::file_size(copy), onceSize + 1) << "replaced, not stacked ('second' is one byte longer)";
  EXPECT_NE(std::system((tool + " " + copy.string() + " " + bad.string() + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(fs::file_size(copy), onceSize + 1) << "a bad options file leaves the binary alone";
  // The block is read back from the file itself and parsed as appended data.
  const auto block = ReadAppendedBlock(copy);
  ASSERT_TRUE(block);
  TZeriruModuleOptions read("", false);
  const auto data = ParseAppendedData(*block, read, false);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->DataVersion, 6006);
  EXPECT_EQ(read.MailTo(), "second@x");
  EXPECT_EQ(read.WebMode(), 2);
  EXPECT_GT(onceSize, plainSize);
  // The file still loads as a library.
  EXPECT_NE(LoadCopy(copy), 0u);
}

TEST(ZeriruTool, OptionsCommandPrintsTheEmbeddedOptions) {
  const std::string command = std::string(ZERIRU_TOOL_PATH) + " options " + platform::MainProgramFileName();
  // pclose as the deleter closes the pipe and reaps the tool on every exit path.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  // rfind at position 0 checks that the output starts with this header.
  EXPECT_EQ(output.rfind("# data version 6006, compiled ", 0), 0u) << output;
  EXPECT_NE(output.find("\nMailTo = \"capture-tests@localhost\"\n"), std::string::npos);
  EXPECT_NE(output.find("\nFilter = 1, \"EConvertError\", \"Número inválido\", 2, 3, 2, 1\n"), std::string::npos);
  EXPECT_NE(output.find("\nText[3] = \"Erro na execução\"\n"), std::string::npos);
  EXPECT_EQ(output.find("Text[4]"), std::string::npos) << "default texts are left out";
  // What it prints is an options file giving the same options back.
  TZeriruModuleOptions printed("", false), embedded("", false);
  // The printed text is parsed back, and the two option sets are compared through their text form,
  // which shows the printout is a complete options file.
  OptionsFromText(printed, output);
  ASSERT_TRUE(ReadEmbeddedDataOfFile(platform::MainProgramFileName(), embedded, true));
  EXPECT_EQ(OptionsToText(printed, true), OptionsToText(embedded, true));
  // The test library has no embedded data, so the tool must fail for it.
  EXPECT_NE(std::system((std::string(ZERIRU_TOOL_PATH) + " options " + CAPTURE_TESTLIB_PATH + " 2>/dev/null").c_str()), 0);
}
