// zeriru-pages-pictures FOLDER [WIDTH HEIGHT]: draws each page of the detailed dialog's expanded part
// into FOLDER/page-<name>.png, offscreen. The pages show this program's own report parts: the header
// part built from this machine's facts, the listing of one of its routines, its registers and stack
// at that routine, its modules and the running processes; the call stack is a made-up fault in the
// application's count entry with a worker thread, its starter and a leak.
#include <ucontext.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "crash/capture/ZeriruModuleOptions.h"
#include "crash/capture/ZeriruModulesList.h"
#include "crash/report/AssemblerText.h"
#include "crash/report/CpuText.h"
#include "crash/report/ListRows.h"
#include "crash/report/ReportHeader.h"
#include "crash/report/SystemInformation.h"
#include "dialoghost/ReportPages.h"
#include "platform/Memory.h"

namespace {

// Declared ahead of OwnMemory so that Resolve can compare against its address.
int Sum(const int *values, int count);

// A disassembler environment over this process's own memory, with readability answered from a
// memory map snapshot.
class OwnMemory : public zeriru::TAssemblerEnvironment {
 public:
  explicit OwnMemory(const platform::MemoryMap &memory) : memory_(memory) {}
  bool IsReadable(uint64_t address, size_t size) const override { return memory_.IsReadable(address, size); }
  void ReadMemory(uint64_t address, void *buffer, size_t size) const override {
    // Copies straight from the address with no check of its own; readability is answered only by
    // IsReadable.
    std::memcpy(buffer, reinterpret_cast<const void *>(address), size);
  }
  // The routine shown stands for the application's handler; nothing else has a name.
  zeriru::TAssemblerLocation Resolve(uint64_t address) const override {
    if (address != reinterpret_cast<uint64_t>(&Sum)) return {};
    return {3, "UMirlon.TMirlon.BitBtn5Click", 248, 3};
  }

 private:
  // Held by reference, so the map must outlive this object, as the snapshot in main does.
  const platform::MemoryMap &memory_;
};

// noinline keeps Sum a real routine with its own address, which serves as the disassembly start,
// the exception address and the code address for CpuText.
__attribute__((noinline)) int Sum(const int *values, int count) {
  int sum = 0;
  // A weighted sum, each value multiplied by its 1-based position.
  for (int i = 0; i < count; ++i) sum += values[i] * (i + 1);
  return sum;
}

// Fills a stack entry field by field from its arguments, leaving the leak fields as constructed.
TZeriruStackEntry Entry(std::uint32_t thread, bool live, bool fault, std::uint8_t kind, std::uintptr_t module,
                        const char *file, std::uintptr_t address, const char *unit, const char *cls, const char *proc,
                        int line, unsigned offset) {
  TZeriruStackEntry e;
  e.ThreadId = thread;
  e.IsLiveStack = live;
  e.IsFaultAddress = fault;
  e.Kind = kind;
  e.ModuleHandle = module;
  e.ModuleFileName = file;
  e.Address = address;
  e.UnitName = unit;
  e.ClassName = cls;
  e.ProcedureName = proc;
  e.Line = line;
  e.LineOffset = offset;
  return e;
}

std::vector<TListRow> StackRows(const TZeriruModuleOptions &options) {
  // Made-up base addresses for the application and the Qt widgets library. Each address below is
  // one of these bases plus an offset, and the base itself is passed as the module handle.
  const std::uintptr_t app = 0x55d4c2a00000, qt = 0x7f3a91200000;
  const char *appFile = "/opt/veltrano/balancos", *qtFile = "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6";
  TZeriruStackList stack;
  // The fault entry on thread 4711, followed by its callers through Qt's click and event back to
  // the application's notify.
  stack.Add(Entry(4711, true, true, kEntryLine, app, appFile, app + 0x3a1f2, "UMirlon.cpp", "TMirlon", "BitBtn5Click", 248, 3));
  stack.Add(Entry(4711, true, false, kEntryLine, app, appFile, app + 0x3b044, "udm.cpp", "Tdm", "ApplyAndRefresh", 311, 12));
  stack.Add(Entry(4711, true, false, kEntryProcedure, qt, qtFile, qt + 0x1c2e80, "", "QAbstractButton", "click", 0, 0));
  stack.Add(Entry(4711, true, false, kEntryProcedure, qt, qtFile, qt + 0x16a1d0, "", "QWidget", "event", 0, 0));
  stack.Add(Entry(4711, true, false, kEntryLine, app, appFile, app + 0x21e90, "TApplication.cpp", "TApplication", "notify", 57, 4));
  // Thread 4730 is the worker, whose stack ends in TZeriruThread::Run.
  stack.Add(Entry(4730, true, false, kEntryLine, app, appFile, app + 0x41120, "CountSaver.cpp", "TCountSaver", "Execute", 88, 9));
  stack.Add(Entry(4730, true, false, kEntryProcedure, app, appFile, app + 0x40010, "", "TZeriruThread", "Run", 0, 0));
  // Not live, on thread 4711: the call that started the worker.
  stack.Add(Entry(4711, false, false, kEntryLine, app, appFile, app + 0x3c5a0, "UMirlon.cpp", "TMirlon", "StartSaver", 402, 2));
  // Thread 0 with IsLeak set makes this the leak entry, with type Data, size 48 and count 2.
  TZeriruStackEntry leak = Entry(0, true, false, kEntryLine, app, appFile, app + 0x3d001, "udm.cpp", "Tdm", "OpenInventoryRows", 140, 6);
  leak.IsLeak = true;
  leak.LeakTypeName = "Data";
  leak.LeakSize = 48;
  leak.LeakCount = 2;
  stack.Add(leak);
  const std::vector<ReportThread> threads = {{4711, 0, "", true}, {4730, 0, "TCountSaver", false}};
  const TListModuleLookup modules = [&](std::uintptr_t handle) -> std::optional<TListModuleFacts> {
    // The application base counts as the executable, and any other handle as a library.
    if (handle == app) return TListModuleFacts{kModuleKindExecutable, 46004.6};
    return TListModuleFacts{kModuleKindLibrary, 0};
  };
  // 4711 is the thread that holds the fault entry.
  return CallStackRows(stack, threads, 4711, modules, options);
}

// The registers and stack of this routine's caller.
__attribute__((noinline)) std::string OwnCpuText(const TZeriruModuleOptions &options, const platform::MemoryMap &memory) {
  // getcontext fills in this routine's own registers. Its RSP goes in as the stack position and
  // Sum's address as the code address.
  ucontext_t context;
  getcontext(&context);
  return CpuText(&context, static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]),
                 reinterpret_cast<std::uintptr_t>(&Sum), options, memory);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The size is taken only when both WIDTH and HEIGHT are given; WIDTH alone keeps 737x340.
  const int width = argc > 3 ? std::atoi(argv[2]) : 737, height = argc > 3 ? std::atoi(argv[3]) : 340;
  QDir().mkpath(folder);

  TZeriruModuleOptions options("pictures", false);
  TReportPagesData data;
  for (int i = 0; i < kZeriruTextCount; ++i) data.Texts.push_back(options.GetText(i));

  const std::string exe = QCoreApplication::applicationFilePath().toStdString();
  ReportInput input;
  // Start and exception time are the same instant.
  input.StartTime = input.ExceptionTime = std::chrono::system_clock::now();
  input.MainModulePath = exe;
  input.Parameters = {"--demo"};
  input.ExceptionAddress = reinterpret_cast<std::uintptr_t>(&Sum);
  input.ExceptModulePath = exe;
  input.ExceptionClassName = "EAccessViolation";
  input.ExceptionMessage = "Access violation at address 000055D4C2A3A1F2 in module 'balancos'. Read of address 0000000000000010.";
  input.SystemValues = CollectSystemValues(exe);
  // Replaces whatever e-mail was collected with the sample address.
  input.SystemValues["User|Email"] = "joana@farmacia.example";
  data.HeaderPart = BuildHeaderPart(input, options, "DCDD");

  // A single snapshot shared by the disassembler environment and CpuText.
  const auto memory = platform::MemoryMap::Snapshot();
  OwnMemory environment(memory);
  data.AssemblerText =
      zeriru::GetAssemblerText(reinterpret_cast<std::uintptr_t>(&Sum), environment, options.GetText(14)).Listing;
  const int values[] = {1, 2, 3};
  // Runs Sum for real, where 1*1 + 2*2 + 3*3 = 14; any other result exits with 1 before a picture
  // is drawn.
  if (Sum(values, 3) != 14) return 1;
  data.CpuText = OwnCpuText(options, memory);

  data.CallStackRows = StackRows(options);
  std::vector<ReportModuleRow> modules;
  std::vector<std::uint8_t> kinds;
  for (const auto &m : CollectModules()) {
    // The write time is widened to 64 bits before being multiplied by 1000000000, so the product
    // does not overflow an int.
    modules.push_back({m.ModuleHandle, m.FileName, m.FileDescription, m.FileVersion, m.FileSize,
                       static_cast<std::int64_t>(m.LastWriteTime) * 1000000000});
    // The running program's own file counts as the executable, and every other module as a
    // library.
    kinds.push_back(m.FileName == exe ? kModuleKindExecutable : kModuleKindLibrary);
  }
  data.ModuleRows = ModuleRows(modules, kinds);
  TZeriruProcessesList processes;
  CollectProcesses(processes);
  data.ProcessRows = ProcessRows(processes);
  data.SettingsFile = (folder + "/pictures.ini").toStdString();  // default widths, not the user's

  TReportPages pages(data);
  pages.resize(width, height);
  pages.show();
  // One name per page index, so kPageCount may be at most six here.
  const char *names[] = {"general", "callstack", "modules", "processes", "assembler", "cpu"};
  for (int page = 0; page < kPageCount; ++page) {
    pages.ShowPageIndex(page);
    // One round of events so that the newly selected page is painted before the grab.
    QApplication::processEvents();
    const QString file = folder + "/page-" + names[page] + ".png";
    // Stops at the first picture that cannot be written, with exit status 1.
    if (!pages.grab().save(file)) {
      std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
    std::printf("%s\n", file.toLocal8Bit().constData());
  }
  // Deletes the file named in SettingsFile so that only the pictures remain in FOLDER.
  QFile::remove(folder + "/pictures.ini");
  return 0;
}
