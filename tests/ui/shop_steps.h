#pragma once

#include "window_driver.h"

// Steps that several window tests take through the khata and the catalog, the way a shopkeeper
// takes them: each waits for the sheet or page it opens and checks that it closed again.
class ShopSteps : public WindowFixture {
public:
    // On the customers' or suppliers' tab: the party sheet, the name typed, saved with Enter.
    void addParty(const QString &name, const QString &phone, bool supplier)
    {
        const QString tab = supplier ? QStringLiteral("suppliersTab") : QStringLiteral("customersTab");
        click(tab);
        QTRY_VERIFY(item(tab)->property("checked").toBool());
        click(QStringLiteral("addPartyButton"));
        QTRY_VERIFY(item(QStringLiteral("partySheet")));
        QTRY_VERIFY(item(QStringLiteral("partyNameField"))->hasActiveFocus());
        const QString chosen = supplier ? QStringLiteral("partyType_supplier") : QStringLiteral("partyType_customer");
        QVERIFY(item(chosen)->property("checked").toBool());
        keys(name);
        if (!phone.isEmpty())
            type(QStringLiteral("partyPhoneField"), phone);
        key(Qt::Key_Return);
        QTRY_VERIFY(!item(QStringLiteral("partySheet")));
        QTRY_VERIFY(item(QStringLiteral("partyRow_") + name));
    }

    // From a party's page: the entry sheet, the amount typed on the keyboard, saved with Enter.
    void addEntry(const QString &button, const QString &amountKeys, const QString &note = QString())
    {
        click(button);
        QTRY_VERIFY(item(QStringLiteral("entrySheet")));
        QTRY_VERIFY(item(QStringLiteral("entryAmountField"))->hasActiveFocus());
        QVERIFY(item(QStringLiteral("amountPad")));
        keys(amountKeys);
        if (!note.isEmpty()) {
            type(QStringLiteral("entryNoteField"), note);
            QTRY_VERIFY(!item(QStringLiteral("amountPad")));
        }
        key(Qt::Key_Return);
        QTRY_VERIFY(!item(QStringLiteral("entrySheet")));
    }

    // Escape back to the khata page below; a press while the page on top still slides in is lost, so
    // the stack has to be at rest first.
    void back()
    {
        QQuickItem *stack = item(QStringLiteral("khataHome"));
        QVERIFY(stack);
        const int depth = stack->property("depth").toInt();
        QTRY_VERIFY(idle());
        key(Qt::Key_Escape);
        QTRY_VERIFY(stack->property("depth").toInt() < depth);
    }

    // On the catalog's items tab: opens the item sheet and fills it in, leaving it open to be saved.
    void fillItemSheet(const QString &name, const QString &price, const QString &unit = QString(),
                       const QString &unitLabel = QString())
    {
        click(QStringLiteral("addItemButton"));
        // Typed once the sheet has opened and put focus on the name; earlier keys would be moved there.
        QTRY_VERIFY(item(QStringLiteral("itemNameField")) && item(QStringLiteral("itemNameField"))->hasActiveFocus());
        type(QStringLiteral("itemNameField"), name);
        type(QStringLiteral("itemPriceField"), price);
        if (unit.isEmpty())
            return;
        click(QStringLiteral("itemUnitBox"));
        type(QStringLiteral("unitSearchField"), unit);
        click(QStringLiteral("unit_") + unit);
        QTRY_COMPARE(text(QStringLiteral("itemUnitLabel")), unitLabel);
    }
};
