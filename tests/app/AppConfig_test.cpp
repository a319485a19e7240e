/*
 * Tests the reading of the config file of column-formatted entries into TAppConfig, and its
 * loading from the program's folder. A table of raw file contents, run as a parameterized suite,
 * pins the column rules. The key sits in columns 1 to 48 and column 49 is ignored; the value
 * starts at column 50, is trimmed of spaces and is cut to a length. Later entries win, and a bad
 * colour throws EConvertError, which stops the read. Separate tests cover input and output errors,
 * the error messages, and the message box and zero-code halt when the file is missing.
 */
#include <gtest/gtest.h>

#include "QtPrint.h"

#include "BoxWatcher.h"
#include "app/AppConfig.h"
#include "app/Halt.h"
#include "platform/Exception.h"
#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each key is matched exactly, case and dots included.
const char kCentral[] = "IP DO SERVIDOR CENTRAL.........................:";
const char kStation[] = "IP DA ESTACAO DO USUARIO.......................:";
const char kLocalBackup[] = "IP DO BACKUP DO BD LOCAL (BKPPED)..............:";
const char kCentralBackup[] = "IP DO BACKUP DO BD CENTRAL.....................:";
const char kManual[] = "CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA......:";
const char kColor[] = "COR DE FUNDO DAS TELAS.........................:";

// key, the unexamined column 49, then the value from column 50.
std::string Entry(const std::string &key, const std::string &value) { return key + " " + value + "\r\n"; }

// Each row is one case: name becomes the test name, file is written byte for byte, and expected
// holds every field as it should be after the read.
struct ConfigCase {
  const char *name;
  std::string file;
  TAppConfig expected;
  // When set, the read must throw EConvertError; the fields are still compared, which shows what
  // was filled before the throw.
  bool convertError = false;
};

TAppConfig Expect(QString central, QString station = {}, QString localBackup = {}, QString centralBackup = {},
                  QString manual = {}, int color = 0) {
  TAppConfig c;
  c.CentralServerIp = central;
  c.StationIp = station;
  c.LocalBackupIp = localBackup;
  c.CentralBackupIp = centralBackup;
  c.ManualBackupPath = manual;
  c.ScreenColor = color;
  return c;
}

// From the rows: lines other than the six keys are skipped, and spaces around a value go while a
// tab stays. The central server and manual path keep 60 characters, the station 40. A key line too
// short to reach column 50 sets its field empty. The colour is a signed decimal int; "azul",
// empty, 2147483648 and "$FF" throw, leaving later lines unread.
std::vector<ConfigCase> Cases() {
  // 35 'a' then 35 'b', so a 40-character cut ends in five b's and a 60-character cut in 25,
  // making either limit visible.
  const std::string seventy = std::string(35, 'a') + std::string(35, 'b');
  return {
      {"AllSixInAnyOrderWithOtherLines",
       "[not a section]\r\n" + Entry(kColor, "15") + "qualquer coisa\r\n" + Entry(kManual, "/srv/backup") +
           Entry(kCentralBackup, "10.0.0.9") + "\r\n" + Entry(kLocalBackup, "10.0.0.8") + Entry(kStation, "10.0.0.7") +
           "; comentario\r\n" + Entry(kCentral, "10.0.0.5"),
       Expect("10.0.0.5", "10.0.0.7", "10.0.0.8", "10.0.0.9", "/srv/backup", 15)},
      {"SpacesAroundTheValueAreTrimmed", Entry(kCentral, "  10.0.0.5   "), Expect("10.0.0.5")},
      {"LowerCaseKeyIsIgnored", Entry(QString(kCentral).toLower().toStdString(), "10.0.0.5"), Expect("")},
      {"KeyWithOneStopFewerIsIgnored",
       std::string("IP DO SERVIDOR CENTRAL........................:") + "  10.0.0.5\r\n", Expect("")},
      {"KeyLineOf48CharactersGivesEmpty", Entry(kCentral, "x").substr(0, 48) + "\r\n" + Entry(kStation, "1.2.3.4"),
       Expect("", "1.2.3.4")},
      {"KeyLineOf49CharactersGivesEmpty",
       Entry(kCentral, "first") + std::string(kCentral) + "X\r\n", Expect("")},
      {"Column49IsNotExamined", std::string(kCentral) + "#10.0.0.5\n", Expect("10.0.0.5")},
      {"SeventyCharactersKeepSixtyOrForty",
       Entry(kCentral, seventy) + Entry(kStation, seventy) + Entry(kManual, seventy),
       Expect(QString::fromStdString(seventy.substr(0, 60)), QString::fromStdString(seventy.substr(0, 40)), {}, {},
              QString::fromStdString(seventy.substr(0, 60)))},
      {"SecondOccurrenceWins", Entry(kCentral, "10.0.0.1") + Entry(kCentral, "10.0.0.2"), Expect("10.0.0.2")},
      {"TabBeforeTheValueStays", Entry(kCentral, "\t10.0.0.5"), Expect("\t10.0.0.5")},
      {"LineFeedOnlyAndNoFinalNewline", std::string(kStation) + " a\n" + std::string(kCentral) + " b", Expect("b", "a")},
      {"Windows1252BytesAreRead", Entry(kManual, "C:\\C\xF3pias"), Expect("", "", "", "", QStringLiteral("C:\\Cópias"))},
      {"NegativeColour", Entry(kColor, "-16777201"), Expect("", "", "", "", "", -16777201)},
      {"ColourWordStopsReadingThere", Entry(kStation, "1.1.1.1") + Entry(kColor, "azul") + Entry(kCentral, "10.0.0.5"),
       Expect("", "1.1.1.1"), true},
      {"EmptyColourIsAConversionError", Entry(kColor, "") + Entry(kCentral, "10.0.0.5"), Expect(""), true},
      {"ColourOutOfRangeIsAConversionError", Entry(kColor, "2147483648"), Expect(""), true},
      {"ColourInHexIsAConversionError", Entry(kColor, "$FF"), Expect(""), true},
  };
}

class AppConfigFile : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(AppConfigFile, FillsTheFieldsByTheColumnRules) {
  const ConfigCase &c = GetParam();
  QTemporaryDir dir;
  const QString path = dir.filePath("VELTRANO.INI");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Written as raw bytes, so CR LF pairs and the Windows-1252 byte reach the reader unchanged.
  f.write(c.file.data(), static_cast<qint64>(c.file.size()));
  f.close();

  TAppConfig got;
  if (c.convertError) {
    EXPECT_THROW(ReadAppConfigFile(path, got), EConvertError);
  } else {
    EXPECT_NO_THROW(ReadAppConfigFile(path, got));
  }
  EXPECT_EQ(got.CentralServerIp, c.expected.CentralServerIp);
  EXPECT_EQ(got.StationIp, c.expected.StationIp);
  EXPECT_EQ(got.LocalBackupIp, c.expected.LocalBackupIp);
  EXPECT_EQ(got.CentralBackupIp, c.expected.CentralBackupIp);
  EXPECT_EQ(got.ManualBackupPath, c.expected.ManualBackupPath);
  EXPECT_EQ(got.ScreenColor, c.expected.ScreenColor);
}

// Each row's name becomes the test name, so names must stay unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, AppConfigFile, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AppConfig, ConversionErrorNamesTheValue) {
  QTemporaryDir dir;
  QFile f(dir.filePath("VELTRANO.INI"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Entry(kColor, "azul").c_str());
  f.close();
  TAppConfig got;
  try {
    ReadAppConfigFile(f.fileName(), got);
    FAIL() << "no error";
  } catch (const EConvertError &e) {
    // The message quotes the offending text as written in the file.
    EXPECT_EQ(e.Message(), "'azul' is not a valid integer value");
  }
}

TEST(AppConfig, UnreadableFileIsAnInOutErrorNamingTheFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("VELTRANO.INI");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Entry(kCentral, "10.0.0.5").c_str());
  f.close();
  ::chmod(QFile::encodeName(path).constData(), 0);
  TAppConfig got;
  // The folder stays searchable, so the file is there but cannot be read.
  ::chmod(QFile::encodeName(dir.path()).constData(), 0711);
  // Root reads a mode-0 file anyway, so the check means something only once the helper reports
  // that the lower identity is in effect.
  testsupport::Unprivileged nobody;
  ASSERT_TRUE(nobody.Effective());
  try {
    ReadAppConfigFile(path, got);
    FAIL() << "no error";
  } catch (const EInOutError &e) {
    EXPECT_NE(e.Message().find("VELTRANO.INI"), std::string::npos) << e.Message();
  }
  // A failed open leaves every field as it was.
  EXPECT_TRUE(got.CentralServerIp.isEmpty());
}

TEST(AppConfig, ReadErrorIsAnInOutError) {
  // /proc/self/mem opens but fails with EIO when read from offset 0.
  QTemporaryDir dir;
  // LoadAppConfig appends the file name to the folder, so the link is what it opens.
  ASSERT_TRUE(QFile::link("/proc/self/mem", dir.filePath("VELTRANO.INI")));
  // Resets the shared configuration so that earlier tests leave nothing behind.
  AppConfig() = TAppConfig{};
  EXPECT_THROW(LoadAppConfig(dir.path() + "/"), EInOutError);
}

TEST(AppConfig, AFolderNamedLikeTheFileIsAnInOutError) {
  QTemporaryDir dir;
  TAppConfig got;
  // Passing the folder itself as the file path must raise EInOutError rather than read as an empty
  // file.
  EXPECT_THROW(ReadAppConfigFile(dir.path(), got), EInOutError);
}

TEST(AppConfig, LoadAppConfigReadsTheFileBesideTheProgram) {
  QTemporaryDir dir;
  QFile f(dir.filePath("VELTRANO.INI"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(Entry(kCentral, "192.168.0.10").c_str());
  f.close();
  AppConfig() = TAppConfig{};
  // BoxWatcher records the message boxes shown during the test; none is expected on success.
  BoxWatcher boxes;
  LoadAppConfig(dir.path() + "/");
  EXPECT_EQ(AppConfig().CentralServerIp, "192.168.0.10");
  // ProgramFolder keeps the folder exactly as passed, trailing slash included.
  EXPECT_EQ(AppConfig().ProgramFolder, dir.path() + "/");
  EXPECT_TRUE(boxes.Seen().empty());
}

TEST(AppConfig, MissingFileShowsTheSuitesMessageAndHaltsWithZero) {
  QTemporaryDir dir;
  BoxWatcher boxes;
  try {
    // A missing file shows one information box with an OK button, then throws EHalt with exit code
    // 0 instead of returning.
    LoadAppConfig(dir.path() + "/");
    FAIL() << "went on without VELTRANO.INI";
  } catch (const EHalt &halt) {
    EXPECT_EQ(halt.exitCode, 0);
  }
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes.Seen()[0].buttons, QMessageBox::Ok);
  EXPECT_EQ(boxes.Seen()[0].text,
            QStringLiteral("Arquivo VELTRANO.INI não encontrado. Execute o programa Quendrix.exe para criá-lo."));
}

}  // namespace
