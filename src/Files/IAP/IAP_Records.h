// The records of in-app purchases: a product of the store's catalogue and one
// purchase slot. Both are filled from the store's JSON reports or from the
// game's ds_maps and written out into ds_maps for game code.
#pragma once

#include <cstdint>

struct json_object;

class CIAPProduct {
public:
  CIAPProduct() = default;
  ~CIAPProduct() { Clear(); }
  CIAPProduct(const CIAPProduct &) = delete;
  CIAPProduct &operator=(const CIAPProduct &) = delete;

  const char *GetId() const { return m_id; }
  const char *GetTitle() const { return m_title; }
  const char *GetDescription() const { return m_description; }
  const char *GetPrice() const { return m_price; }
  const char *GetType() const { return m_type; }
  void SetId(const char *text);
  void SetTitle(const char *text);
  void SetDescription(const char *text);
  void SetPrice(const char *text);
  void SetType(const char *text);
  bool IsVerified() const { return m_verified; }
  void SetVerified(bool verified) { m_verified = verified; }

  // The five strings, not the verified flag.
  void CopyFrom(const CIAPProduct &source);
  void Clear();
  // 0 consumable, 2 subscription, 1 anything else.
  int GetKind() const;
  void FromJSON(json_object *document);
  void FromMap(int mapHandle);
  void ToMap(int mapHandle) const;

private:
  char *m_id = nullptr;
  char *m_title = nullptr;
  char *m_description = nullptr;
  char *m_price = nullptr;
  char *m_type = nullptr;
  bool m_verified = false;
};

class CIAPPurchase {
public:
  CIAPPurchase() = default;
  ~CIAPPurchase() { Clear(); }
  CIAPPurchase(const CIAPPurchase &) = delete;
  CIAPPurchase &operator=(const CIAPPurchase &) = delete;

  const char *GetOrderId() const { return m_orderId; }
  const char *GetProductId() const { return m_productId; }
  const char *GetReceipt() const { return m_receipt; }
  const char *GetToken() const { return m_token; }
  const char *GetPayload() const { return m_payload; }
  int32_t GetResponse() const { return m_response; }
  int32_t GetTime() const { return m_time; }
  int32_t GetState() const { return m_state; }
  void SetOrderId(const char *text);
  void SetProductId(const char *text);
  void SetReceipt(const char *text);
  void SetToken(const char *text);
  void SetPayload(const char *text);
  void SetResponse(int32_t response) { m_response = response; }
  void SetTime(int32_t time) { m_time = time; }
  void SetState(int32_t state) { m_state = state; }

  // Every field, the strings as copies of their own.
  void CopyFrom(const CIAPPurchase &source);
  void Clear();
  // Returns the purchase index the report names, -1 when it names none.
  int FromJSON(json_object *document);
  void ToMap(int mapHandle) const;

private:
  char *m_orderId = nullptr;
  char *m_productId = nullptr;
  char *m_receipt = nullptr;
  char *m_token = nullptr;
  char *m_payload = nullptr;
  int32_t m_response = 0;
  int32_t m_time = 0;
  int32_t m_state = -2; // none; 0 is purchased
};
