/*
 * Fills product and purchase records from JSON objects or ds_maps and writes them out into
 * ds_maps. Each string field is a copy the record owns, and every change to one goes through
 * SetText, which releases the old copy before making the new one. The readers change only fields
 * that the source names, so a reused record keeps its other values. The writers empty the target
 * map first, so none of its earlier entries survive.
 */
#include "Files/IAP/IAP_Records.h"

#include "Files/Variable/Variable.h"
#include "Files/Support/Support.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// The old copy is released before the text is read, so the text must not point into the field
// being set; the CopyFrom methods return early on a self-copy for this reason.
void SetText(char **field, const char *text) {
  FreeString(*field);
  *field = text != nullptr ? DupString(text) : nullptr;
}

// Takes the addresses of the fields, so that SetText leaves each one null and a Clear followed by
// the destructor does not release a string twice.
void ClearTexts(std::initializer_list<char **> fields) {
  for (char **field : fields) SetText(field, nullptr);
}

// A null text adds no key, which lets game code tell an unset field from an empty one.
void AddTextIfAny(int map, const char *key, const char *text) {
  if (text != nullptr) DS_MapAddString(map, key, text);
}

// The text belongs to the JSON value and lasts no longer than its document, so the setters copy
// it. The type test matters because json_object_get_string would also return the JSON spelling of
// numbers and objects.
const char *JsonText(json_object *value) {
  return json_object_is_type(value, json_type_string) ? json_object_get_string(value) : nullptr;
}

// A JSON number truncated toward zero, then to 32 bits as the store's
// millisecond clocks are.
int32_t JsonInt32(json_object *value) {
  double d = json_object_get_double(value);
  // Casting a double outside the int64_t range is undefined, hence the bounds; NaN fails both
  // comparisons and gives 0 as well.
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  // Keeps the low 32 bits: 1700000000000 becomes -807049216.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(d)));
}

} // namespace

void CIAPProduct::SetId(const char *text) { SetText(&m_id, text); }
void CIAPProduct::SetTitle(const char *text) { SetText(&m_title, text); }
void CIAPProduct::SetDescription(const char *text) { SetText(&m_description, text); }
void CIAPProduct::SetPrice(const char *text) { SetText(&m_price, text); }
void CIAPProduct::SetType(const char *text) { SetText(&m_type, text); }

void CIAPProduct::CopyFrom(const CIAPProduct &source) {
  if (&source == this) return;
  SetId(source.m_id);
  SetTitle(source.m_title);
  SetDescription(source.m_description);
  SetPrice(source.m_price);
  SetType(source.m_type);
}

void CIAPProduct::Clear() { ClearTexts({&m_id, &m_title, &m_description, &m_price, &m_type}); }

int CIAPProduct::GetKind() const {
  // strcasecmp needs a string, so an unset type is answered here, like an unknown one.
  if (m_type == nullptr) return 1;
  if (strcasecmp(m_type, "consumable") == 0) return 0;
  if (strcasecmp(m_type, "subscription") == 0) return 2;
  return 1;
}

void CIAPProduct::FromJSON(json_object *document) {
  if (!json_object_is_type(document, json_type_object)) return;
  json_object_object_foreach(document, key, value) {
    const char *text = JsonText(value);
    // A value that is not a string leaves the field as it was; CIAPPurchase::FromJSON clears the
    // field instead.
    if (text == nullptr) continue;
    if (std::strcmp(key, "productId") == 0)
      SetId(text);
    else if (std::strcmp(key, "title") == 0)
      SetTitle(text);
    else if (std::strcmp(key, "description") == 0)
      SetDescription(text);
    else if (std::strcmp(key, "price") == 0)
      SetPrice(text);
    else if (std::strcmp(key, "type") == 0)
      SetType(text);
  }
}

void CIAPProduct::FromMap(int mapHandle) {
  const CDS_Map *map = DS_MapTable.Get(mapHandle);
  if (map == nullptr) return;
  if (const char *text = DS_MapFindText(map, "id")) SetId(text);
  if (const char *text = DS_MapFindText(map, "title")) SetTitle(text);
  if (const char *text = DS_MapFindText(map, "description")) SetDescription(text);
  const ScriptValue *price = DS_MapFindTextKey(map, "price");
  if (price != nullptr && KindOf(*price) == static_cast<int>(KIND_STRING)) {
    SetPrice(price->str);
  } else if (price != nullptr && KindOf(*price) == static_cast<int>(KIND_REAL)) {
    char text[64];
    // A real price gets two decimals, 1.5 becoming "1.50"; snprintf cuts a huge one at 63
    // characters rather than overrun the buffer.
    std::snprintf(text, sizeof text, "%.2f", price->real);
    SetPrice(text);
  }
  const char *type = DS_MapFindText(map, "type");
  // The "itemType" fallback applies only when "type" has no entry at all; an entry that yields no
  // text leaves the type unchanged.
  if (DS_MapFindTextKey(map, "type") == nullptr) type = DS_MapFindText(map, "itemType");
  if (type != nullptr) SetType(type);
}

void CIAPProduct::ToMap(int mapHandle) const {
  if (!DS_MapTable.Valid(mapHandle)) return;
  DS_MapClear(mapHandle);
  // The id key is written even when unset, while the other texts are left out.
  DS_MapAddString(mapHandle, "id", m_id != nullptr ? m_id : "");
  AddTextIfAny(mapHandle, "title", m_title);
  AddTextIfAny(mapHandle, "description", m_description);
  AddTextIfAny(mapHandle, "price", m_price);
  AddTextIfAny(mapHandle, "type", m_type);
  DS_MapAddReal(mapHandle, "verified", m_verified ? 1 : 0);
}

void CIAPPurchase::SetOrderId(const char *text) { SetText(&m_orderId, text); }
void CIAPPurchase::SetProductId(const char *text) { SetText(&m_productId, text); }
void CIAPPurchase::SetReceipt(const char *text) { SetText(&m_receipt, text); }
void CIAPPurchase::SetToken(const char *text) { SetText(&m_token, text); }
void CIAPPurchase::SetPayload(const char *text) { SetText(&m_payload, text); }

void CIAPPurchase::CopyFrom(const CIAPPurchase &source) {
  if (&source == this) return;
  SetProductId(source.m_productId);
  SetOrderId(source.m_orderId);
  SetReceipt(source.m_receipt);
  SetToken(source.m_token);
  SetPayload(source.m_payload);
  m_response = source.m_response;
  m_time = source.m_time;
  m_state = source.m_state;
}

void CIAPPurchase::Clear() { ClearTexts({&m_orderId, &m_productId, &m_receipt, &m_token, &m_payload}); }

// Keys match in any letter case, unlike those of a product. The purchase index is only returned,
// not stored in the record, and a document that is no object changes nothing.
int CIAPPurchase::FromJSON(json_object *document) {
  int index = -1;
  if (!json_object_is_type(document, json_type_object)) return index;
  json_object_object_foreach(document, key, value) {
    if (strcasecmp(key, "orderId") == 0)
      SetOrderId(JsonText(value));
    else if (strcasecmp(key, "productId") == 0)
      SetProductId(JsonText(value));
    else if (strcasecmp(key, "purchaseState") == 0)
      m_state = json_object_get_int(value);
    else if (strcasecmp(key, "purchaseTime") == 0)
      m_time = JsonInt32(value);
    else if (strcasecmp(key, "purchaseToken") == 0)
      SetToken(JsonText(value));
    else if (strcasecmp(key, "response") == 0)
      m_response = json_object_get_int(value);
    else if (strcasecmp(key, "developerPayload") == 0)
      SetPayload(JsonText(value));
    else if (strcasecmp(key, "receipt") == 0)
      SetReceipt(JsonText(value));
    else if (strcasecmp(key, "purchaseIndex") == 0)
      index = json_object_get_int(value);
  }
  return index;
}

// All eight keys are written whatever is set: an untouched record gives empty texts and status -2.
void CIAPPurchase::ToMap(int mapHandle) const {
  if (!DS_MapTable.Valid(mapHandle)) return;
  DS_MapClear(mapHandle);
  DS_MapAddString(mapHandle, "product", m_productId != nullptr ? m_productId : "");
  DS_MapAddString(mapHandle, "order", m_orderId != nullptr ? m_orderId : "");
  DS_MapAddString(mapHandle, "receipt", m_receipt != nullptr ? m_receipt : "");
  DS_MapAddString(mapHandle, "payload", m_payload != nullptr ? m_payload : "");
  DS_MapAddString(mapHandle, "token", m_token != nullptr ? m_token : "");
  DS_MapAddReal(mapHandle, "status", m_state);
  DS_MapAddReal(mapHandle, "time", m_time);
  DS_MapAddReal(mapHandle, "response", m_response);
}
