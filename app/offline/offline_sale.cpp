// The offline sale: the checks, the number on the till's own series, the time from the till
// clock, the stamp of the till's unit, the sale's file, and the invoice the till prints.

#include "core/failure.h"
#include "core/format.h"
#include "data/json_read.h"
#include "dm/clock.h"
#include "exemptions.h"
#include "mapping.h"
#include "offline/device_unit.h"
#include "core/local_store.h"
#include "offline/offline_stamping.h"
#include "offline/outbox.h"
#include "offline/serial_queue.h"
#include "offline/till_clock.h"

#include <cmath>
#include <map>

namespace dm {

// Order matters here: a positive rate wins over the stored category, so a product at 15 percent
// filed under "Z" still gives "S". At rate zero the stored category stands, except "S", which
// contradicts a zero rate and gives none. An unregistered store has no category at all.
std::optional<QString> lineVatCategory(const Product& product, bool registered) {
  if (!registered) return std::nullopt;
  if (product.vatRate > 0) return QStringLiteral("S");
  if (product.vatCategory != u"S") return product.vatCategory;
  return std::nullopt;
}

// A code goes only with a category other than "S", so an exemption code left on a taxed product is
// ignored.
std::optional<QString> lineVatCode(const Product& product, bool registered) {
  const std::optional<QString> category = lineVatCategory(product, registered);
  if (category && *category != u"S") return product.vatExemptionCode;
  return std::nullopt;
}

namespace {

Json textOrNull(const std::optional<QString>& t) { return t ? Json(str(*t)) : Json(); }

// A value that is not a string reads as empty text, so callers can compare it without testing its
// type first.
QString textOf(const Json& j, const char* key) {
  const Json& v = field::at(j, key);
  return v.is_string() ? qstr(v.get<std::string>()) : QString();
}

// Halves away from zero.
long long roundAway(double v) { return std::llround(v); }

// The number is padded to six digits and grows past them unshortened: branch B1, till T2 and 42
// give INV-B1-T2-000042, and 1234567 keeps its seven digits. Only the last piece goes through
// arg(), so a percent sign in a code is not taken for a placeholder.
QString invoiceNumber(const QString& branchCode, const QString& tillCode, long long number) {
  return QStringLiteral("INV-") + branchCode + u'-' + tillCode + u'-' + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString isoSeconds(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

double amountOf(const Json& payment) { return field::d(field::at(payment, "amount")); }

bool isCredit(const Json& payment) {
  const Json& m = field::at(payment, "method");
  return m.is_string() && m.get<std::string>() == "credit";
}

// A failure of the stamp in the sale's own words.
[[noreturn]] void stampFailed(const std::exception_ptr& error) {
  // Rethrowing lets the catch clauses sort the error by its type. One mapping error is known by
  // its code and two by words in the message; the other mapping errors become the general stamp
  // failure. A LocalFailure already has its own words and passes unchanged.
  try {
    std::rethrow_exception(error);
  } catch (const einv::MappingError& e) {
    if (e.code == u"zero_rated_needs_reason") throw LocalFailure(QStringLiteral("zatca_vat_reason_missing"));
    if (e.message.contains(QStringLiteral("vat_reasons_mixed"))) throw LocalFailure(QStringLiteral("vat_reasons_mixed"));
    if (e.message.contains(QStringLiteral("seller_name_too_long")))
      throw LocalFailure(QStringLiteral("seller_name_too_long"));
    throw LocalFailure(QStringLiteral("zatca_stamp_failed"));
  } catch (const LocalFailure&) {
    throw;
  } catch (...) {
    qWarning("dunmora: an offline sale could not be stamped");
    throw LocalFailure(QStringLiteral("zatca_stamp_failed"));
  }
}

}  // namespace

// Runs the whole sale as one job of offlineQueue(), which the outbox also uses for its load,
// commits and rewrites. The next number and the place in the hash chain are read early and stored
// late, so no other such job may come between.
QCoro::Task<InvoiceDoc> OutboxNotifier::sellOffline(OfflineSale sale) {
  // The job holds this pointer and its own copy of the sale, so the notifier outlives the wait for
  // its turn.
  std::shared_ptr<OutboxNotifier> self = shared_from_this();
  // Named: GCC 12 destroys a temporary inside a co_await expression twice.
  std::function<QCoro::Task<InvoiceDoc>()> action = [self, sale]() -> QCoro::Task<InvoiceDoc> {
    InvoiceDoc made = co_await self->sellInQueue(sale);
    co_return made;
  };
  InvoiceDoc doc = co_await offlineQueue().run<InvoiceDoc>(action);
  co_return doc;
}

// The highest number this till has used, from its stored record and from the queued sales that
// carry its id. With 41 in the record and 42 and 43 queued the answer is 43, and the next sale
// takes 44. A queued number that is not an integer counts as zero.
long long OutboxNotifier::lastUsed(const Till& till) const {
  long long top = till.lastNumber;
  for (const PendingSale& s : cur_.items)
    if (textOf(s.params, "p_device") == till.id) top = std::max(top, field::integer(field::at(s.params, "p_number")).value_or(0));
  return top;
}

// Gives signOnTill the queued links of one unit's chain. Stamps made by another unit are left out,
// because their counters belong to a different chain. The order does not matter, as signOnTill
// looks for the highest counter.
std::vector<std::pair<QString, long long>> OutboxNotifier::stamps(const QString& unitId) const {
  std::vector<std::pair<QString, long long>> out;
  for (const PendingSale& s : cur_.items) {
    const Json& z = field::at(s.params, "p_zatca");
    if (z.is_object() && textOf(z, "unit_id") == unitId)
      out.emplace_back(textOf(z, "invoice_hash"), field::integer(field::at(z, "icv")).value_or(0));
  }
  return out;
}

// Must run inside offlineQueue(), as sellOffline arranges. A failure up to the stamp leaves the
// number unspent and no file behind; a failure while saving spends the number but removes the
// file; once the file is saved, errors in the follow-up steps are only logged.
QCoro::Task<InvoiceDoc> OutboxNotifier::sellInQueue(OfflineSale s) {
  const StoreContext& store = s.store;
  const bool standard = s.invoiceType == u"standard";
  // 1. What the sale may be, in this order; nothing is stored before all of them pass.
  if (!store.can(QStringLiteral("pos.offline"))) throw LocalFailure(QStringLiteral("offline_forbidden"));
  if (!store.taxReady()) throw LocalFailure(QStringLiteral("store_tax_details_required"));
  if (standard && !store.vatRegistered) throw LocalFailure(QStringLiteral("store_not_vat_registered"));
  const std::optional<Till> stored = TillStore::read(store.tenantId, s.branch.id);
  if (!stored) throw LocalFailure(QStringLiteral("offline_no_till"));
  const Till till = *stored;
  if (standard && (!s.customer || !s.customer->hasBusinessDetails())) throw LocalFailure(QStringLiteral("b2b_vat_required"));
  // One credit part among several payments is enough to need a customer, since that part is owed
  // by somebody.
  const bool credit = std::any_of(s.payments.begin(), s.payments.end(), [](const Json& p) { return isCredit(p); });
  if (credit && !s.customer) throw LocalFailure(QStringLiteral("customer_required"));
  // This refusal is what lets signOnTill mark each document it signs as not standard.
  if (store.zatcaEnv && standard) throw LocalFailure(QStringLiteral("zatca_b2b_offline"));
  if (s.invoiceType == u"export") throw LocalFailure(QStringLiteral("export_online_only"));
  const Seller seller = store.seller();
  // The limit counts UTF-8 bytes, not letters: an Arabic letter takes two, so a name of 128 such
  // letters is 256 bytes and too long.
  if (seller.name.toUtf8().size() > 255) throw LocalFailure(QStringLiteral("seller_name_too_long"));

  // 2. The same cart is never queued twice.
  for (const PendingSale& queued : cur_.items)
    if (queued.clientId == s.clientId) co_return InvoiceDoc::fromJson(queued.doc);

  // 3. The unit that signs, when the store must stamp.
  const bool stamping = zatcaStampingRequired(store);
  std::optional<DeviceUnit> unit;
  std::optional<Json> snapshot;
  if (stamping) {
    // Throws when the unit may not sign, so past this block a stamping sale has both a unit and a
    // seller snapshot, and step 8 can dereference them untested.
    unit = readyTillUnit(store, s.branch.id, till.id, defaultClock().now());
    snapshot = DeviceUnitStore::seller(store.tenantId, s.branch.id);
    if (!snapshot) throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
  }

  // 4, 5. The number and the time.
  const long long number = lastUsed(till) + 1;
  // The till's uncorrected time. It orders the queue after a load, while the invoice, its QR code
  // and the signature use the corrected saleTime.
  const QDateTime createdAt = defaultClock().now();
  const OfflineTime clock = TillClock::offlineTime(createdAt);
  // Cut to whole seconds because the QR code's time has no fraction: 10:15:30.700 becomes 10:15:30
  // everywhere, so the printed time, the code and the signature agree.
  const QDateTime saleTime = QDateTime::fromSecsSinceEpoch(clock.corrected.toSecsSinceEpoch(), QTimeZone::utc());

  // 6. Exemptions that need the buyer's national identity.
  const bool registered = store.vatRegistered;
  // One line with such a code is enough to ask for a named customer with a valid citizen id. The
  // test comes before the number is spent, so a refusal leaves no gap in the series.
  for (const CartLine& l : s.lines) {
    const std::optional<QString> code = lineVatCode(l.product, registered);
    if (code && einv::needsNationalId(*code)) {
      const bool named = s.customer && !s.customer->name.trimmed().isEmpty();
      if (!named || !einv::isCitizenId(s.customer->nationalId)) throw LocalFailure(QStringLiteral("buyer_national_id_required"));
    }
  }

  // 7. The document and the parameters.
  std::vector<LinePair> pairs;
  // Two forms of the same lines are built side by side: docLines for the invoice, paramLines for
  // the call that later creates the sale at the backend.
  Json docLines = Json::array(), paramLines = Json::array();
  long long totalCents = 0;
  for (size_t i = 0; i < s.lines.size(); ++i) {
    const CartLine& l = s.lines[i];
    const Product& p = l.product;
    // Each line is rounded to whole cents on its own, and the total adds the rounded lines, so the
    // printed lines add up to the printed total. For example 12.99 times 0.335 is 435.165 cents
    // and counts as 435.
    const long long cents = roundAway(l.unitPrice * 100.0 * l.quantity);
    const double rate = registered ? p.vatRate : 0.0;
    pairs.push_back({cents, rate});
    totalCents += cents;
    const std::optional<QString> category = lineVatCategory(p, registered);
    const std::optional<QString> code = lineVatCode(p, registered);
    std::optional<QString> reason;
    if (code) {
      // This code takes its reason from the product's own note. Other codes take the fixed text
      // that belongs to them, and a code without an entry leaves the reason empty.
      if (*code == u"VATEX-SA-OOS") reason = p.vatExemptionNote;
      else if (const einv::VatExemption* e = einv::vatExemption(*code)) reason = e->textEn;
    }
    // The id ends in the index from zero while line_no counts from one. Prices include VAT, so
    // line_vat is the part contained in the line: 1150 cents at 15 percent hold 1150 * 15 / 115 =
    // 150 cents, written as 1.5.
    docLines.push_back(Json{{"id", str(s.clientId + u'-' + QString::number(i))},
                            {"line_no", qint64(i + 1)},
                            {"product_id", str(p.id)},
                            {"name", str(p.name)},
                            {"name_en", textOrNull(p.nameEn)},
                            {"list_price", p.price},
                            {"unit_price", l.unitPrice},
                            {"quantity", l.quantity},
                            {"vat_rate", rate},
                            {"line_total", double(cents) / 100.0},
                            {"line_vat", double(roundAway(double(cents) * rate / (100.0 + rate))) / 100.0},
                            {"vat_category", textOrNull(category)},
                            {"vat_exemption_code", textOrNull(code)},
                            {"vat_exemption_reason", textOrNull(reason)},
                            {"is_service", p.isService},
                            {"returned_quantity", 0}});
    // Here vat_rate is the product's own rate, whereas the document's line shows zero for an
    // unregistered store.
    Json pl{{"product_id", str(p.id)},        {"quantity", l.quantity},
            {"unit_price", l.unitPrice},      {"list_price", p.price},
            {"name", str(p.name)},            {"name_en", textOrNull(p.nameEn)},
            {"vat_rate", p.vatRate},          {"is_service", p.isService},
            {"vat_category", textOrNull(category)}, {"vat_exemption_code", textOrNull(code)}};
    if (code && *code == u"VATEX-SA-OOS") pl["vat_exemption_reason"] = textOrNull(p.vatExemptionNote);
    paramLines.push_back(std::move(pl));
  }
  // Net and VAT are worked out over all lines together, not by adding the rounded line_vat values,
  // which could drift from the document's figure by some cents.
  const double subtotal = double(documentNetCents(pairs)) / 100.0;
  const double vatTotal = double(documentVatCents(pairs)) / 100.0;
  const double total = double(totalCents) / 100.0;

  Json docPayments = Json::array();
  double creditAmount = 0;
  for (const Json& pay : s.payments) {
    Json out{{"method", field::at(pay, "method")}, {"amount", field::at(pay, "amount")}};
    const Json& method = field::at(pay, "method");
    if (method.is_string() && method.get<std::string>() == "cash") {
      const double amount = amountOf(pay);
      const double received = field::d(field::at(pay, "received"));
      // Received and change appear only when the cash given is known and covers the amount;
      // otherwise the payment shows its amount alone.
      if (received >= amount && !field::at(pay, "received").is_null()) {
        out["received"] = field::at(pay, "received");
        // Rounding to cents removes the tail of the floating-point subtraction: 100 received for
        // 87.35 gives 12.65.
        out["change"] = double(roundAway((received - amount) * 100.0)) / 100.0;
      }
    }
    if (isCredit(pay)) creditAmount += amountOf(pay);
    docPayments.push_back(std::move(out));
  }

  // Stays null unless the sale is standard, and goes in the same form into both the document and
  // the parameters.
  Json buyer;
  if (standard && s.customer) {
    const Customer& c = *s.customer;
    buyer = Json{{"name", str(c.name)},
                 {"vat_number", textOrNull(c.vatNumber)},
                 {"cr_number", textOrNull(c.crNumber)},
                 {"address", c.address ? Json(str(c.address->trimmed())) : Json()},
                 {"phone", textOrNull(c.phone)}};
  }
  const QString invoiceNo = invoiceNumber(s.branch.code, till.code, number);
  Json terms = Json::array();
  for (const QString& term : seller.terms) terms.push_back(str(term));
  // The seller's details as they are at the time of the sale, fixed in the document so that a
  // later change of the store does not alter this invoice. signOnTill lays this block over the
  // registered snapshot.
  const Json sellerBlock{{"name", str(seller.name)},
                         {"name_en", textOrNull(seller.nameEn)},
                         {"vat_registered", seller.vatRegistered},
                         {"vat_number", textOrNull(seller.vatNumber)},
                         {"cr_number", textOrNull(seller.crNumber)},
                         {"address", textOrNull(seller.address)},
                         {"phone", textOrNull(seller.phone)},
                         {"footer", textOrNull(seller.footer)},
                         {"terms", terms},
                         {"logo_path", textOrNull(seller.logoPath)}};
  const std::optional<Customer>& cu = s.customer;
  // The document's id is the cart's client id, which is also the key of its file and the uuid of
  // its stamp. For an unregistered store the QR code carries no VAT number and zero VAT. The
  // signed QR code is added later under "zatca", beside this simple one.
  Json doc{{"id", str(s.clientId)},
           {"kind", "invoice"},
           {"invoice_no", str(invoiceNo)},
           {"number", number},
           {"issued_at", str(isoSeconds(saleTime))},
           {"branch_id", str(s.branch.id)},
           {"branch_name", str(s.branch.name)},
           {"branch_name_en", textOrNull(s.branch.nameEn)},
           {"branch_code", str(s.branch.code)},
           {"customer_id", cu ? Json(str(cu->id)) : Json()},
           {"customer_name", cu ? Json(str(cu->name)) : Json()},
           {"customer_vat", cu ? textOrNull(cu->vatNumber) : Json()},
           {"customer_phone", cu ? textOrNull(cu->phone) : Json()},
           {"customer_national_id", cu ? textOrNull(cu->nationalId) : Json()},
           {"invoice_type", str(s.invoiceType)},
           {"buyer", buyer},
           {"cashier_name", str(store.memberName)},
           {"subtotal", subtotal},
           {"vat_total", vatTotal},
           {"total", total},
           {"credit_amount", creditAmount},
           {"return_state", "none"},
           {"qr", str(zatcaQr(seller.name, saleTime, registered ? seller.vatNumber : std::nullopt, total,
                              registered ? vatTotal : 0.0))},
           {"offline", true},
           {"seller", sellerBlock},
           {"lines", docLines},
           {"payments", docPayments},
           {"pending_sync", true}};
  // sync sends this object to the backend as it stands. Other code reads it back too: lastUsed
  // needs p_device and p_number, and commit needs p_tenant and p_branch. The payments are the ones
  // handed in, not the copies made for the invoice.
  Json params{{"p_tenant", str(store.tenantId)},
              {"p_branch", str(s.branch.id)},
              {"p_lines", paramLines},
              {"p_payments", s.payments},
              {"p_customer", cu ? Json(str(cu->id)) : Json()},
              {"p_client_id", str(s.clientId)},
              {"p_type", str(s.invoiceType)},
              {"p_device", str(till.id)},
              {"p_number", number},
              {"p_issued_at", str(isoSeconds(saleTime))},
              {"p_cash_session", textOrNull(s.cashSessionId)},
              {"p_buyer", buyer},
              {"p_clock", clock.record}};

  // 8. The stamp.
  std::optional<TillSignature> signature;
  if (stamping) {
    std::exception_ptr failed;
    try {
      const std::vector<QueuedStamp> queuedStamps = stamps(unit->unitId);
      const Json sellerSnapshot = *snapshot;
      const DeviceUnit signer = *unit;
      // Signs the document before its "zatca" block exists, so the stamp does not cover itself.
      signature = co_await signOnTill(doc, saleTime, queuedStamps, sellerSnapshot, signer);
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) stampFailed(failed);
    // No signature and no exception means that the unit's private key is not on this till.
    if (!signature) throw LocalFailure(QStringLiteral("zatca_offline_unregistered"));
    doc["zatca"] = signature->state();
    params["p_zatca"] = signature->params(s.clientId);
  }

  // 9-11. The sale, the number spent, the file.
  PendingSale sale;
  sale.clientId = s.clientId;
  sale.params = std::move(params);
  // A copy, because the document is still needed for the returned invoice.
  sale.doc = doc;
  sale.createdAt = createdAt;
  sale.tenantId = store.tenantId;
  sale.userId = currentUser();
  const Till spent = till.withLast(number);
  // The number is stored as spent before the sale's file is written. If the till stops between the
  // two, the series has a gap, which is better than two invoices with one number.
  co_await TillStore::write(store.tenantId, s.branch.id, spent);
  // Kept in a variable because C++ allows no co_await inside a catch block, and removing the file
  // needs one.
  std::exception_ptr unsaved;
  try {
    const QByteArray text = bytes(sale.toJson());
    co_await files_->put(sale.clientId, text);
  } catch (...) {
    unsaved = std::current_exception();
  }
  if (unsaved) {
    // The cashier hears that the sale failed: no file of it may be sent later.
    try {
      co_await files_->remove(sale.clientId);
    } catch (const std::exception& e) {
      qWarning("dunmora: an offline sale's unfinished file could not be removed: %s", e.what());
    }
    try {
      // Thrown again only to get its text for the log; the caller gets outbox_write_failed.
      std::rethrow_exception(unsaved);
    } catch (const std::exception& e) {
      qWarning("dunmora: an offline sale could not be saved: %s", e.what());
    }
    throw LocalFailure(QStringLiteral("outbox_write_failed"));
  }

  // 12-15. Saved: nothing from here on fails the sale (it would be sold twice when redone).
  co_await keepSigned(sale);
  try {
    co_await TillClock::noteIssued(saleTime);
  } catch (const std::exception& e) {
    qWarning("dunmora: the till clock did not take an offline sale's time: %s", e.what());
  }
  if (signature) {
    try {
      // Starts from the very unit that signed, so counter and hash move on together.
      const DeviceUnit advanced = signature->unit.advance(signature->icv, signature->invoiceHash);
      co_await DeviceUnitStore::write(advanced);
    } catch (const std::exception& e) {
      // The commit advances the unit later, and the next stamp continues from the queued ones.
      qWarning("dunmora: the unit was not advanced after an offline sale: %s", e.what());
    }
  }
  try {
    // Lowers the cached quantities, so that the product list reflects this sale while the backend
    // cannot be asked.
    co_await takeFromCachedStock(store.tenantId, s.branch.id, s.lines);
  } catch (const std::exception& e) {
    qWarning("dunmora: the cached stock was not lowered after an offline sale: %s", e.what());
  }

  // 16, 17.
  LocalStore::online().set(false);
  // From here lastUsed and stamps count this sale, and the next pass can send it. It joins the
  // list only after its file exists, so the list holds no sale that a restart would lose.
  cur_.items.push_back(sale);
  // The timer set in build looks for the backend only while this is false.
  cur_.online = false;
  publish();
  co_return InvoiceDoc::fromJson(doc);
}

// Works on the cached product list of one branch. Without a client, an entry or the expected shape
// there is nothing to lower, and it returns quietly.
QCoro::Task<void> OutboxNotifier::takeFromCachedStock(QString tenantId, QString branchId, std::vector<CartLine> lines) {
  if (!client_) co_return;
  const QString key = api_.cacheKey(QStringLiteral("products.") + tenantId + u'.' + branchId);
  std::optional<Json> entry = LocalStore::getJson(key);
  if (!entry || !entry->is_object()) co_return;
  // Points into the entry itself, so changes to the rows are in what is written back at the end.
  Json* rows = entry->contains("v") ? &(*entry)["v"] : nullptr;
  if (!rows || !rows->is_array()) co_return;
  // Adds up lines of the same product first: lines of 2 and 1.5 lower its stock once, by 3.5.
  // Services have no stock and are skipped.
  std::map<std::string, double> sold;
  for (const CartLine& l : lines)
    if (!l.product.isService) sold[str(l.product.id)] += l.quantity;
  for (Json& row : *rows) {
    if (!row.is_object()) continue;
    const Json& id = field::at(row, "id");
    if (!id.is_string()) continue;
    const auto it = sold.find(id.get<std::string>());
    if (it == sold.end()) continue;
    Json& stock = row["branch_stock"];
    if (!stock.is_array() || stock.empty() || !stock[0].is_object()) continue;
    // The result may fall below zero: 3 in the cache and 5 sold leave -2, as the sale has already
    // been made.
    stock[0]["quantity"] = field::d(field::at(stock[0], "quantity")) - it->second;
  }
  co_await LocalStore::putJson(key, *entry);
}

}  // namespace dm
