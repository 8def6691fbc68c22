// The public header of IAP/, the one header other folders include: in-app purchases:
// the product records, the report queue and the store.
#pragma once

#include "Files/IAP/IAP_Records.h"
#include "Files/IAP/IAP_Reports.h"
#include "Files/IAP/IAP_Store.h"
