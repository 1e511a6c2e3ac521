// The store settings calls against the development backend: the exact shapes they send, the
// logo's kind and size checks before any request, its replacement and removal, and what happens
// when the store's row is not updated.

#include "app_fixture.h"

#include "core/failure.h"
#include "data/management_api.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace dm;
using dm::test::AppFixture;

namespace {

const QString kTenant = QStringLiteral("d0000001-0000-4000-8000-000000000001");

struct SettingsCalls : AppFixture {
  reactive::Container* c = nullptr;
  void SetUp() override {
    AppFixture::SetUp();
    c = &startApp();
    signIn(*c, "owner@demo.dunmora.test", "Demo-Owner-2026");
    ASSERT_TRUE(landsOn(*c, "/home"));
  }
  ManagementApi m() const { return ManagementApi(c->read(apiProvider)); }
  // The requests of one path since the log was last cleared.
  std::vector<Json> requests(const std::string& path) {
    std::vector<Json> out;
    for (const Json& r : server->requestLog())
      if (r.value("path", "") == path) out.push_back(r);
    return out;
  }
  QString logoPath() {
    const Json v = server->rows("tenants")[0].value("logo_path", Json());
    return v.is_string() ? qstr(v.get<std::string>()) : QString();
  }
  bool stored(const QString& path) {
    bool found = false;
    server->withState([&](devbackend::State& s) { found = s.buckets["store-logos"].count(str(path)) > 0; });
    return found;
  }
  // The object at a public address, fetched by a client that knows nothing of the backend.
  QByteArray fetch(const QString& url) {
    QNetworkAccessManager net;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = net.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  }
};

QByteArray png(int size) { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(size - 8, 'p'); }
QByteArray jpeg(int size) { return QByteArray("\xFF\xD8\xFF", 3) + QByteArray(size - 3, 'j'); }

TEST_F(SettingsCalls, DetailsAreSentAsTheCardGivesThem) {
  QMap<QString, std::optional<QString>> fields;
  for (const char* key : {"name", "name_en", "vat_number", "cr_number", "address", "phone", "invoice_footer", "street",
                          "building_no", "additional_no", "district", "city", "postal_code"})
    fields.insert(QString::fromLatin1(key), QString());
  fields[QStringLiteral("name")] = QStringLiteral("  أسواق النخلة  ");
  fields[QStringLiteral("vat_number")] = QStringLiteral("310123456700003");
  fields[QStringLiteral("phone")] = QStringLiteral("   ");
  fields[QStringLiteral("city")] = QStringLiteral(" الرياض ");
  server->clearLog();
  test::run(m().saveStoreSettings(kTenant, fields, false));
  const Json body = requests("/rest/v1/tenants").back()["body"];
  EXPECT_EQ(body.size(), 14u);  // the thirteen fields and the VAT switch, nothing else
  EXPECT_EQ(body["name"], "أسواق النخلة");
  EXPECT_TRUE(body["phone"].is_null());
  EXPECT_EQ(body["city"], "الرياض");
  EXPECT_EQ(body["vat_number"], "310123456700003");  // sent with the switch off too
  EXPECT_EQ(body["vat_registered"], false);
  // An empty name goes as an empty text, and the backend refuses it.
  fields[QStringLiteral("name")] = QStringLiteral("   ");
  EXPECT_THROW(test::run(m().saveStoreSettings(kTenant, fields, false)), backend::GatewayError);
  EXPECT_EQ(requests("/rest/v1/tenants").back()["body"]["name"], "");
  // A store that is not there (or not the member's) fails the read.
  EXPECT_THROW(test::run(m().storeSettings(QStringLiteral("d0000009-0000-4000-8000-000000000001"))), std::exception);
}

TEST_F(SettingsCalls, SwitchesAndColoursSendTheirParameters) {
  server->clearLog();
  test::run(m().setTenantModule(kTenant, QStringLiteral("quotes"), true));
  test::run(m().setPaymentMethod(kTenant, QStringLiteral("credit"), false));
  test::run(m().setClock24h(kTenant, true));
  test::run(m().setBrandColors(kTenant, QStringLiteral("#D4A24C"), QStringLiteral("#1E3A5F")));
  EXPECT_EQ(requests("/rest/v1/rpc/set_tenant_module").back()["body"],
            Json::parse(R"({"p_tenant":"d0000001-0000-4000-8000-000000000001","p_module":"quotes","p_on":true})"));
  EXPECT_EQ(requests("/rest/v1/rpc/set_payment_method").back()["body"],
            Json::parse(R"({"p_tenant":"d0000001-0000-4000-8000-000000000001","p_method":"credit","p_on":false})"));
  const auto tenants = requests("/rest/v1/tenants");
  ASSERT_EQ(tenants.size(), 2u);
  EXPECT_EQ(tenants[0]["body"], Json::parse(R"({"clock_24h":true})"));
  EXPECT_EQ(tenants[1]["body"], Json::parse(R"({"brand_color":"#1E3A5F","accent_color":"#D4A24C"})"));
  EXPECT_THROW(test::run(m().setTenantModule(kTenant, QStringLiteral("rockets"), true)), backend::GatewayError);
}

TEST_F(SettingsCalls, LogoKindComesBeforeSizeAndNothingIsSentForARefusal) {
  struct Case {
    QByteArray bytes;
    std::optional<const char*> refusal;
  };
  const Case cases[] = {
      {png(9), std::nullopt},
      {png(8), "logo_type"},
      {jpeg(4), std::nullopt},
      {jpeg(3), "logo_type"},
      {QByteArray("GIF89a") + QByteArray(600 * 1024, 'g'), "logo_type"},
      {jpeg(524288), std::nullopt},
      {jpeg(524289), "logo_size"},
  };
  for (const Case& k : cases) {
    server->clearLog();
    if (k.refusal) {
      try {
        test::run(m().uploadLogo(kTenant, k.bytes, std::nullopt));
        ADD_FAILURE() << "stored " << k.bytes.size();
      } catch (const LocalFailure& e) {
        EXPECT_STREQ(e.what(), *k.refusal);
      }
      EXPECT_TRUE(server->requestLog().empty()) << k.bytes.size();
    } else {
      const QString path = test::run(m().uploadLogo(kTenant, k.bytes, std::nullopt));
      EXPECT_TRUE(path.startsWith(kTenant + QStringLiteral("/logo-"))) << path.toStdString();
      EXPECT_TRUE(path.endsWith(k.bytes.startsWith("\x89") ? QStringLiteral(".png") : QStringLiteral(".jpg")));
      EXPECT_EQ(logoPath(), path);
      const Json upload = requests("/storage/v1/object/store-logos/" + str(path)).front();
      EXPECT_EQ(upload["headers"]["cache-control"], "max-age=31536000");
      EXPECT_EQ(upload["headers"]["x-upsert"], "false");
    }
  }
}

TEST_F(SettingsCalls, ReplacingRemovesTheOldLogoAndAPlainClientLoadsTheNewOne) {
  const QString old = logoPath();
  ASSERT_TRUE(stored(old));
  const QByteArray file = png(2048);
  const QString path = test::run(m().uploadLogo(kTenant, file, old));
  EXPECT_NE(path, old);
  EXPECT_EQ(logoPath(), path);
  EXPECT_FALSE(stored(old));
  EXPECT_EQ(fetch(m().logoUrl(path)), file);

  // The old object's removal failing still gives the new name; the old object stays behind.
  server->script(Json{{"procedure", "storage:store-logos"}, {"delay_ms", 1}});
  server->script(
      Json{{"procedure", "storage:store-logos"}, {"error", {{"status", 500}, {"code", "boom"}, {"message", "boom"}}}});
  const QString next = test::run(m().uploadLogo(kTenant, jpeg(500), path));
  EXPECT_EQ(logoPath(), next);
  EXPECT_TRUE(stored(path));

  // Removing: the row no longer names it, then the object goes.
  test::run(m().removeLogo(kTenant, next));
  EXPECT_EQ(logoPath(), "");
  EXPECT_FALSE(stored(next));
}

TEST_F(SettingsCalls, ARowThatIsNotUpdatedKeepsItsLogo) {
  const QString old = logoPath();
  // The update is refused: the new object stays in the bucket, the row and the old logo stay.
  server->script(
      Json{{"procedure", "rest:tenants"}, {"error", {{"status", 403}, {"code", "42501"}, {"message", "denied"}}}});
  EXPECT_THROW(test::run(m().uploadLogo(kTenant, png(64), old)), backend::GatewayError);
  EXPECT_EQ(logoPath(), old);
  EXPECT_TRUE(stored(old));
  EXPECT_FALSE(fetch(m().logoUrl(old)).isEmpty());

  // The update answers but matches no row: nothing names the new object, so the old one stays.
  server->script(Json{{"procedure", "rest:tenants"}, {"reply", Json::array()}});
  EXPECT_THROW(test::run(m().uploadLogo(kTenant, png(64), old)), LocalFailure);
  EXPECT_TRUE(stored(old));
  server->script(Json{{"procedure", "rest:tenants"}, {"reply", Json::array()}});
  server->clearLog();
  EXPECT_THROW(test::run(m().removeLogo(kTenant, old)), LocalFailure);
  EXPECT_TRUE(stored(old));
  EXPECT_TRUE(requests("/storage/v1/object/store-logos").empty());  // no removal was asked for
}

}  // namespace
