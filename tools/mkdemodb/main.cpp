// Fills a database that has the schema with a demo catalogue, two stores with two stations each, user
// accounts and one inventory in progress. Run it on an empty database:
//   mkdemodb [HOST]          (HOST empty: the embedded engine through the alias)
#include "app/UChKProt.h"
#include "data/Connection.h"
#include "data/UpperCase.h"
#include "data/udm.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <random>

using namespace data;

namespace {

// Every base name is combined with every entry of kVariants, so the catalogue holds four raw
// materials per name.
const char *const kBaseNames[] = {
    "ÁCIDO ASCÓRBICO", "ÁCIDO FÓLICO", "ÁCIDO GLICÓLICO", "ÁCIDO HIALURÔNICO", "ÁCIDO KÓJICO", "ÁCIDO MANDÉLICO",
    "ÁCIDO RETINOICO", "ÁCIDO SALICÍLICO", "ÁCIDO TRANEXÂMICO", "ACICLOVIR", "ADAPALENO", "ALANTOÍNA",
    "ALOE VERA", "ALPRAZOLAM", "AMINOFILINA", "AMIODARONA", "AMITRIPTILINA", "ANLODIPINO", "ARGININA",
    "ATENOLOL", "AZELAICO ÁCIDO", "BETAMETASONA", "BICARBONATO DE SÓDIO", "BIOTINA", "BROMAZEPAM",
    "BUPROPIONA", "CAFEÍNA ANIDRA", "CÂNFORA", "CARBONATO DE CÁLCIO", "CARBOXIMETILCELULOSE", "CETOCONAZOL",
    "CIANOCOBALAMINA", "CITALOPRAM", "CITRATO DE MAGNÉSIO", "CLOBETASOL", "CLONAZEPAM", "CLORETO DE POTÁSSIO",
    "CLORIDRATO DE METFORMINA", "COENZIMA Q10", "COLÁGENO HIDROLISADO", "CREATINA", "DEXAMETASONA",
    "DEXPANTENOL", "DIAZEPAM", "DICLOFENACO SÓDICO", "DIMETICONA", "DIPIRONA SÓDICA", "DOMPERIDONA",
    "ESCITALOPRAM", "ESPIRONOLACTONA", "ESTEARATO DE MAGNÉSIO", "FENOBARBITAL", "FINASTERIDA", "FLUCONAZOL",
    "FLUOXETINA", "FUROSEMIDA", "GLICERINA", "GLUCOSAMINA", "HIDROCLOROTIAZIDA", "HIDROQUINONA",
    "HIDROCORTISONA", "IBUPROFENO", "IVERMECTINA", "LACTOSE MONOIDRATADA", "LEVOTIROXINA", "LIDOCAÍNA",
    "LORATADINA", "LOSARTANA POTÁSSICA", "MELATONINA", "MENTOL", "METILFENIDATO", "METRONIDAZOL",
    "MINOXIDIL", "MORFINA", "NAPROXENO", "NIACINAMIDA", "NIMESULIDA", "NISTATINA", "ÓLEO DE AMÊNDOAS",
    "ÓLEO DE RÍCINO", "OMEPRAZOL", "ÓXIDO DE ZINCO", "PANTOPRAZOL", "PARACETAMOL", "PICOLINATO DE CROMO",
    "PIROXICAM", "PREDNISOLONA", "PROPILENOGLICOL", "PROPRANOLOL", "RESVERATROL", "SERTRALINA",
    "SILIMARINA", "SINVASTATINA", "SULFATO FERROSO", "TALCO FARMACÊUTICO", "TAMOXIFENO", "TERBINAFINA",
    "TESTOSTERONA", "TRAMADOL", "TRETINOÍNA", "UREIA", "VITAMINA A", "VITAMINA D3", "VITAMINA E",
    "ZOLPIDEM"};
// A raw material is controlled when its base name equals one of these exactly. The check uses the
// base name, so all four variants of a name share the same flag.
const char *const kControlled[] = {"ALPRAZOLAM", "AMITRIPTILINA", "BROMAZEPAM", "BUPROPIONA", "CITALOPRAM",
                                   "CLONAZEPAM", "DIAZEPAM", "ESCITALOPRAM", "FENOBARBITAL", "FLUOXETINA",
                                   "METILFENIDATO", "MORFINA", "SERTRALINA", "TESTOSTERONA", "TRAMADOL", "ZOLPIDEM"};
struct Variant {
  const char *suffix;
  const char *unit;
};
// The suffix is appended to the base name, and the unit goes into both the stock unit and the sale
// unit.
const Variant kVariants[] = {{"", "G"}, {" MICRONIZADO", "G"}, {" SOLUÇÃO 10%", "ML"}, {" GRANEL", "KG"}};

struct Store {
  const char *cnpj;
  const char *stations[2];
  const char *users[2];
};
// A store's two stations are paired by index with its two users.
const Store kStores[] = {{"12345678000190", {"01", "02"}, {"MARIA", "JOAO"}},
                         {"98765432000110", {"03", "04"}, {"ANA", "PEDRO"}}};
struct Account {
  const char *name, *password;
  bool allowed;
};
// CAIXA is stored without access and is not the user of any station.
const Account kAccounts[] = {{"MARIA", "1234", true}, {"JOAO", "4321", true}, {"ANA", "ana", true},
                             {"PEDRO", "pedro", true}, {"CAIXA", "caixa", false}};

// ACESSO grants this program when its eighth character's code minus 9 is the name's first letter.
QString Access(const Account &a) {
  // Twenty characters, of which only the eighth is changed.
  QString s = QStringLiteral("SSSSSSSSSSSSSSSSSSSS");
  // For example, MARIA gets 'M' + 9 = 'V' there, and an account that is not allowed gets 'N'.
  s[7] = QChar(a.allowed ? a.name[0] + 9 : 'N');
  return s;
}

// Linear search over the short controlled list, comparing as QString after UTF-8 decoding.
bool IsControlled(const QString &base) {
  for (const char *c : kControlled)
    if (base == QString::fromUtf8(c)) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString host = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  try {
    Connection c;
    // The database string is host, a colon and the alias path; an empty host leaves just the colon
    // and the path.
    c.Open({{}, host + QLatin1Char(':') + kDatabasePath, "sysdba", "tarnwisp7", "RoleName", {}, 3});
    // The count comes back as a 64-bit integer, and any existing COMPONEN row stops the program
    // before anything is written.
    if (std::get<std::int64_t>(c.Query("select count(*) from COMPONEN").rows[0][0]) > 0) {
      std::printf("mkdemodb: the database already has a catalogue; nothing done\n");
      return 0;
    }
    // A fixed seed makes every run produce the same quantities, costs and counted rows.
    std::mt19937 random(20261212);
    // All inserts share one transaction committed at the end, and an exception skips the commit.
    c.StartTransaction();
    int n = 0;
    std::vector<std::pair<QString, QString>> catalogue;  // code, unit
    for (const auto &v : kVariants)
      for (const char *base : kBaseNames) {
        const QString baseName = QString::fromUtf8(base);
        // Codes run MP00001, MP00002 and so on across all variants, zero-padded to five digits.
        const QString code = QStringLiteral("MP%1").arg(++n, 5, 10, QLatin1Char('0'));
        const bool controlled = IsControlled(baseName);
        // The stock quantity is a double from 0.0 to 499.9. The unit cost is a Decimal whose
        // integer ranges from 1000000 to 90999999, with 8 as its second member.
        c.Execute("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, FAMILIA, UNID, CONTROLADA, LISTA, QDEESTOQUE, "
                  "CUSTOUNITR, FABRICANTE, UNID_VENDA) values (?, ?, 'MP', ?, ?, ?, ?, ?, ?, ?, ?)",
                  {code, baseName + QString::fromUtf8(v.suffix), QStringLiteral("MATÉRIA-PRIMA"),
                   QString::fromLatin1(v.unit), controlled ? QStringLiteral("SIM") : QStringLiteral("NAO"),
                   controlled ? QStringLiteral("B1") : QString(), double(random() % 5000) / 10,
                   Decimal{static_cast<std::int64_t>(random() % 90000000 + 1000000), 8},
                   QStringLiteral("DISTRIBUIDORA FARMA"), QString::fromLatin1(v.unit)});
        // Code and unit are kept so that each inventory below gets one row per raw material.
        catalogue.emplace_back(code, QString::fromLatin1(v.unit));
      }
    // Finished products for resale and kept items: outside the raw-material catalogue.
    for (int i = 1; i <= 20; ++i)
      c.Execute("insert into COMPONEN (CODIGO, COMPONENTE, GRUPO, UNID, CONTROLADA) values (?, ?, ?, 'UN', 'NAO')",
                {QStringLiteral("PA%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("PRODUTO ACABADO %1").arg(i), i % 2 ? QStringLiteral("REV") : QStringLiteral("LOC")});

    // Both user name and password go through EncodeCredential, the password through UpperAZ first,
    // and CODIGO is the first three letters of the name.
    for (const auto &a : kAccounts)
      c.Execute("insert into USUARIOS (USUARIO, CODIGO, SENHA, ACESSO, LOGADO) values (?, ?, ?, ?, 'N')",
                {EncodeCredential(QString::fromLatin1(a.name)), QString::fromLatin1(a.name).left(3),
                 EncodeCredential(UpperAZ(QString::fromLatin1(a.password))), Access(a)});

    const QDate current(2026, 11, 30), earlier(2026, 5, 31);
    for (const auto &s : kStores) {
      // The station's user is the lower-case name, for example maria, and every station points at
      // the current inventory date.
      for (int i = 0; i < 2; ++i)
        c.Execute("insert into ESTACOES (ESTACAO, TIPO, USUARIO, CNPJ, BALANCOCORRENTE, EMUSO) values (?, 'BALCAO', ?, ?, ?, 'NAO')",
                  {QString::fromLatin1(s.stations[i]), QString::fromLatin1(s.users[i]).toLower(),
                   QString::fromLatin1(s.cnpj), current});
      // Each store gets two inventory dates, and each date gets a BALANCOS row for every raw
      // material.
      for (const QDate &d : {earlier, current}) {
        c.Execute("insert into DATASBAL (DATABALANCO, LOJA) values (?, ?)", {d, QString::fromLatin1(s.cnpj)});
        for (const auto &[code, unit] : catalogue) {
          // The older inventory is fully counted; the current one about a third.
          const bool counted = d == earlier || random() % 3 == 0;
          // An uncounted row stores Null as its quantity, and a counted one stores a Decimal from
          // 0 to 249999999 with 6.
          c.Execute("insert into BALANCOS (DATABALANCO, CODIGO, QDE, UNID, LOJA) values (?, ?, ?, ?, ?)",
                    {d, code, counted ? Value(Decimal{static_cast<std::int64_t>(random() % 250000000), 6}) : Value(Null{}),
                     unit, QString::fromLatin1(s.cnpj)});
        }
      }
    }
    c.Commit();
    // Only the raw-material and account counts are computed; the 20 products and the 2 stores are
    // fixed text.
    std::printf("mkdemodb: %zu raw materials, 20 finished products, %zu users, 2 stores with 2 stations each\n",
                catalogue.size(), std::size(kAccounts));
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "mkdemodb: %s\n", e.what());
    // Any std::exception, from the connection or from a statement, ends here with its message on
    // standard error.
    return 1;
  }
}
