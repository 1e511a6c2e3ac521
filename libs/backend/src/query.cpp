#include "dm/backend/query.h"

#include "dm/backend/client.h"

#include <QRegularExpression>

#include <stdexcept>

namespace dm::backend {

FilterValue::FilterValue(const Json& j) {
  if (j.is_null())
    null_ = true;
  else if (j.is_string())
    text_ = qstr(j.get<std::string>());
  else
    text_ = qstr(j.dump());
}

QByteArray encodeQueryValue(const QString& value) {
  // Parentheses, commas and '*' stay readable: the gateway decodes the value before parsing it,
  // so they mean the same either way. Everything else outside the unreserved set is encoded.
  return QUrl::toPercentEncoding(value, "(),*");
}

QString inList(const std::vector<FilterValue>& values) {
  QStringList items;
  for (const auto& v : values) {
    if (v.isNull()) {
      items << "null";
      continue;
    }
    QString t = v.text();
    if (t.contains(QRegularExpression(R"re([,()"\\])re"))) {
      t.replace("\\", "\\\\").replace("\"", "\\\"");
      t = "\"" + t + "\"";
    }
    items << t;
  }
  return "(" + items.join(',') + ")";
}

QueryBuilder::QueryBuilder(Client* client, QString table) : client_(client), table_(std::move(table)) {}

QueryBuilder& QueryBuilder::select(const QString& columns) {
  kind_ = Kind::Select;
  columns_ = columns;
  return *this;
}

QueryBuilder& QueryBuilder::insert(Json rows) {
  kind_ = Kind::Insert;
  body_ = std::move(rows);
  return *this;
}

QueryBuilder& QueryBuilder::update(Json changes) {
  kind_ = Kind::Update;
  body_ = std::move(changes);
  return *this;
}

QueryBuilder& QueryBuilder::upsert(Json rows, const QString& onConflict) {
  kind_ = Kind::Upsert;
  body_ = std::move(rows);
  onConflict_ = onConflict;
  return *this;
}

QueryBuilder& QueryBuilder::remove() {
  kind_ = Kind::Delete;
  return *this;
}

QueryBuilder& QueryBuilder::eq(const QString& column, const FilterValue& value) {
  filters_.emplace_back(column, value.isNull() ? QString("is.null") : "eq." + value.text());
  return *this;
}

QueryBuilder& QueryBuilder::in(const QString& column, const std::vector<FilterValue>& values) {
  filters_.emplace_back(column, "in." + inList(values));
  return *this;
}

QueryBuilder& QueryBuilder::like(const QString& column, const QString& pattern) {
  filters_.emplace_back(column, "like." + pattern);
  return *this;
}

QueryBuilder& QueryBuilder::ilike(const QString& column, const QString& pattern) {
  filters_.emplace_back(column, "ilike." + pattern);
  return *this;
}

QueryBuilder& QueryBuilder::isNull(const QString& column) {
  filters_.emplace_back(column, "is.null");
  return *this;
}

QueryBuilder& QueryBuilder::order(const QString& column, std::optional<Order> direction) {
  order_ << column + (direction.value_or(Order::Desc) == Order::Asc ? ".asc" : ".desc") + ".nullslast";
  return *this;
}

QueryBuilder& QueryBuilder::limit(int rows) {
  limit_ = rows;
  return *this;
}

QueryBuilder& QueryBuilder::single() {
  single_ = true;
  return *this;
}

QueryBuilder& QueryBuilder::returning(const QString& columns) {
  returning_ = columns;
  return *this;
}

QueryBuilder& QueryBuilder::timeout(std::chrono::milliseconds limit) {
  timeout_ = limit;
  return *this;
}

HttpRequest QueryBuilder::request() const {
  QList<QByteArray> query;
  auto add = [&](const QString& name, const QString& value) {
    query << QUrl::toPercentEncoding(name) + "=" + encodeQueryValue(value);
  };
  HttpRequest req;
  req.timeout = timeout_;
  bool wantsRows = false;
  switch (kind_) {
    case Kind::Select:
      req.method = "GET";
      // Spaces after commas are a writing habit, not part of the column names.
      add("select", QString(columns_).remove(' '));
      wantsRows = true;
      break;
    case Kind::Insert:
      req.method = "POST";
      if (!returning_.isEmpty()) {
        add("select", QString(returning_).remove(' '));
        req.setHeader("Prefer", "return=representation");
        wantsRows = true;
      } else {
        req.setHeader("Prefer", "return=minimal");
      }
      break;
    case Kind::Update:
      req.method = "PATCH";
      if (!returning_.isEmpty()) {
        add("select", QString(returning_).remove(' '));
        req.setHeader("Prefer", "return=representation");
        wantsRows = true;
      } else {
        req.setHeader("Prefer", "return=minimal");
      }
      break;
    case Kind::Upsert:
      req.method = "POST";
      add("on_conflict", QString(onConflict_).remove(' '));
      req.setHeader("Prefer", "resolution=merge-duplicates,return=minimal");
      break;
    case Kind::Delete:
      req.method = "DELETE";
      break;
  }
  for (const auto& [column, op] : filters_) add(column, op);
  if (!order_.isEmpty()) add("order", order_.join(','));
  if (limit_) add("limit", QString::number(*limit_));

  QByteArray url = client_->restUrl(encodePath(table_)).toEncoded();
  if (!query.isEmpty()) url += "?" + query.join('&');
  req.url = QUrl::fromEncoded(url, QUrl::StrictMode);

  // A lone inserted row with returning columns comes back as that row's object.
  const bool oneObject = single_ || (kind_ == Kind::Insert && wantsRows && body_.is_object());
  if (wantsRows) req.setHeader("Accept", oneObject ? "application/vnd.pgrst.object+json" : "application/json");
  if (kind_ != Kind::Select && kind_ != Kind::Delete) {
    req.setHeader("Content-Type", "application/json");
    req.body = bytes(body_);
  }
  return req;
}

namespace {
QCoro::Task<Json> run(Client* client, HttpRequest req) {
  HttpResponse res = co_await client->send(std::move(req));
  co_return co_await Client::gatewayAnswerAsync(std::move(res));
}
}  // namespace

QCoro::Task<Json> QueryBuilder::exec() const {
  if ((kind_ == Kind::Update || kind_ == Kind::Delete) && filters_.empty())
    throw std::logic_error("update or delete of table '" + table_.toStdString() + "' without a filter");
  return run(client_, request());
}

}  // namespace dm::backend
