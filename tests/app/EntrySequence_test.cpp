/*
 * Exercises the start-up sequence RunBalancos against temporary folders: a program folder holding
 * VELTRANO.INI with the server IP line, and a suite folder with an optional CaminhoGDS.txt naming
 * the client library folder. Every failed connection must end the run with 0 after exactly one
 * critical "Error" box, whose text ConnectFailureText builds from the IP, the exception class and
 * its message. The parameterised test cuts the box text at "Classe: " and "\rErro: " and rebuilds
 * it with Expected, so only the class and message may vary. A missing INI must stop the run with
 * its own message before any connection.
 */
#include <gtest/gtest.h>

#include "BoxWatcher.h"
#include "QtPrint.h"
#include "app/AppConfig.h"
#include "app/EntrySequence.h"
#include "app/TApplication.h"
#include "tests/support/FirebirdSandbox.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// A program folder with VELTRANO.INI naming the server, and a suite folder with an optional path file.
struct Folders {
  QTemporaryDir program, suite;
  // The INI line ends in CRLF. The path file is written only when clientPath is not null, so the
  // default argument leaves it absent.
  Folders(const QString &centralServerIp, const QByteArray &clientPath = QByteArray()) {
    QFile ini(program.filePath("VELTRANO.INI"));
    ini.open(QIODevice::WriteOnly);
    ini.write("IP DO SERVIDOR CENTRAL.........................: " + centralServerIp.toUtf8() + "\r\n");
    if (!clientPath.isNull()) {
      QFile path(suite.filePath("CaminhoGDS.txt"));
      path.open(QIODevice::WriteOnly);
      path.write(clientPath);
    }
  }
  // Both folders are passed with a trailing slash.
  EntryOptions Options() const { return {program.path() + "/", suite.path() + "/", {}}; }
};

// The static_cast requires the running QApplication to be a TApplication.
TApplication &App() { return *static_cast<TApplication *>(QApplication::instance()); }

// The separators must match exactly: "\r\n" after the first sentence, "\r\r\n" before "Classe:",
// and a lone "\r" before "Erro:".
QString Expected(const QString &ip, const QString &cls, const QString &message) {
  return "Não foi possível fazer a conexão com o servidor.\r\nCertique que o \"Ip: " + ip +
         "\" informado  no arquivo de configuração VELTRANO.INI está correto.\r\r\nClasse: " + cls + "\rErro: " + message;
}

struct FailureCase {
  const char *name;
  QString ip;
  QByteArray clientPath;
  QString messagePart;  // some words of the access layer's message
};

class ConnectFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailure, ShowsTheErrorBoxAndEndsWithZero) {
  testsupport::ConfDir();
  FailureCase c = GetParam();
  Folders folders(c.ip, c.clientPath);
  AppConfig() = TAppConfig{};
  BoxWatcher boxes;
  EXPECT_EQ(RunBalancos(App(), folders.Options()), 0);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  const SeenBox &box = boxes.Seen()[0];
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  // head is everything before "Classe: " for this IP, so only the class and the message are free;
  // the class must begin with "E".
  const QString head = Expected(c.ip, "", "").section("Classe: ", 0, 0);
  EXPECT_TRUE(box.text.startsWith(head + "Classe: E")) << box.text.toStdString();
  // The class is the text between "Classe: " and the next "\r"; the message is everything after
  // "\rErro: ".
  const QString cls = box.text.section("Classe: ", 1).section('\r', 0, 0);
  const QString message = box.text.section("\rErro: ", 1);
  EXPECT_EQ(box.text, Expected(c.ip, cls, message));
  EXPECT_TRUE(message.contains(c.messagePart, Qt::CaseInsensitive)) << message.toStdString();
  EXPECT_FALSE(message.isEmpty());
}

// The three failures are port 1 on loopback, a host under the reserved .invalid name, and a
// client-library folder that does not exist. For the last one, the message must name the library
// file inside that folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectFailure,
    ::testing::Values(
        FailureCase{"UnreachablePort", "127.0.0.1/1", QByteArray(), "127.0.0.1"},
        FailureCase{"UnknownHost", "no-such-host.invalid", QByteArray(), "no-such-host.invalid"},
        FailureCase{"FolderWithoutTheClientLibrary", "127.0.0.1", "/nonexistent/fbclient/\n", "/nonexistent/fbclient/libfbclient.so.2"}),
    [](const auto &info) { return std::string(info.param.name); });

// An empty IP shows as "Ip: " followed by nothing, and a library folder that cannot be loaded is
// reported with class ELibraryLoadError.
TEST(EntrySequence, ClassNameOfALibraryLoadFailureIsShown) {
  Folders folders("", "/nonexistent/fbclient\n");
  AppConfig() = TAppConfig{};
  BoxWatcher boxes;
  EXPECT_EQ(RunBalancos(App(), folders.Options()), 0);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].text.contains("\"Ip: \" informado  no")) << boxes.Seen()[0].text.toStdString();
  EXPECT_TRUE(boxes.Seen()[0].text.contains("Classe: ELibraryLoadError\rErro: ")) << boxes.Seen()[0].text.toStdString();
}

// Neither folder holds a file, so the only box is the missing-INI message and the run still
// returns 0.
TEST(EntrySequence, MissingConfigurationEndsWithZeroBeforeAnyConnection) {
  QTemporaryDir program, suite;
  BoxWatcher boxes;
  EXPECT_EQ(RunBalancos(App(), {program.path() + "/", suite.path() + "/", {}}), 0);
  ASSERT_EQ(boxes.Seen().size(), 1u);
  EXPECT_EQ(boxes.Seen()[0].title, "Contorle de Estoque");
  EXPECT_EQ(boxes.Seen()[0].text,
            QStringLiteral("Arquivo VELTRANO.INI não encontrado. Execute o programa Quendrix.exe para criá-lo."));
}

// Built directly from an exception_ptr: the class is the exception type's name, and the message
// follows "Erro: " unchanged.
TEST(EntrySequence, TextOfTheFailureBoxPiecesInOrder) {
  const auto error = std::make_exception_ptr(EInOutError("I/O error: x"));
  EXPECT_EQ(ConnectFailureText("192.168.0.10", error),
            QStringLiteral("Não foi possível fazer a conexão com o servidor.\r\nCertique que o \"Ip: 192.168.0.10\" "
                           "informado  no arquivo de configuração VELTRANO.INI está correto.\r\r\nClasse: EInOutError\r"
                           "Erro: I/O error: x"));
}

}  // namespace
