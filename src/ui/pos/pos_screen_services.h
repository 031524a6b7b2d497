#pragma once

#include "receipt_delivery.h"

class AuthController;
class BusinessProfileController;
class Clock;
class LedgerController;
class PosController;
class PosReceiptStore;

// What the POS pages work with; the state container owns all of it.
struct PosScreenServices {
    PosController &pos;
    LedgerController &ledger;
    PosReceiptStore &receipts;
    BusinessProfileController &profile;
    AuthController &auth;
    const Clock &clock;
    ReceiptDeliveryServices delivery;
};
