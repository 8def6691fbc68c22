// A product's kind from its type text: consumable 0, subscription 2, and 1
// for anything else or no type at all, the letter case not mattering.
#include "Files/IAP/IAP_Records.h"

#include <gtest/gtest.h>

namespace {

struct ProductKindCase {
  const char *type; // null: no type
  int kind;
};

const ProductKindCase kProductKinds[] = {
    {"consumable", 0},     {"Consumable", 0},   {"CONSUMABLE", 0}, {"subscription", 2},
    {"Subscription", 2},   {"SUBSCRIPTION", 2}, {"durable", 1},    {"", 1},
    {nullptr, 1},          {"consumables", 1},  {"subscribe", 1},  {" subscription", 1},
    {"non-consumable", 1},
};

TEST(IapProductKinds, TheTypeTextGivesTheKind) {
  for (const ProductKindCase &c : kProductKinds) {
    CIAPProduct product;
    product.SetType(c.type);
    EXPECT_EQ(product.GetKind(), c.kind) << (c.type ? c.type : "(none)");
  }
  CIAPProduct fresh;
  EXPECT_EQ(fresh.GetKind(), 1);
}

} // namespace
