/*
 * Reads a collection of named values through its COM style interface and checks that a value comes
 * out under the VARIANT type that fits its declared type. Items are addressed from one upwards.
 * Names, variants and item references belong to the caller, who has to free or release them; the
 * count of live objects at the end depends on it.
 */
#include <gtest/gtest.h>

#include <khost/control.h>
#include <vmodocproperties.h>

#include <QDateTime>

namespace control = khost::control;

namespace {

TEST(VmoDocumentProperties, ItemsCarryTheirValuesByType)
{
    // Day 0 is 1899-12-30, so 1 January 1900 is day 2 and noon adds a half. That gives the 2.5
    // expected for VT_DATE.
    const QDateTime noon(QDate(1900, 1, 1), QTime(12, 0), Qt::UTC);
    oldapi::VmoDocumentProperties *values =
        control::createNamedValueCollection({{QStringLiteral("n"), 42, 1},
                                             {QStringLiteral("b"), true, 2},
                                             {QStringLiteral("d"), noon, 3},
                                             {QStringLiteral("t"), QStringLiteral("text"), 4},
                                             {QStringLiteral("f"), 2.5, 5},
                                             {QStringLiteral("hidden"), 1, 1, false, false}});
    ASSERT_NE(values, nullptr);
    long count = 0;
    ASSERT_EQ(values->get_Count(&count), S_OK);
    // The hidden item is counted too, although its value cannot be read.
    EXPECT_EQ(count, 6);

    const struct
    {
        long index;
        const char16_t *name;
        VARTYPE vt;
        long type;
    } cases[] = {{1, u"n", VT_I4, 1},
                 {2, u"b", VT_BOOL, 2},
                 {3, u"d", VT_DATE, 3},
                 {4, u"t", VT_BSTR, 4},
                 {5, u"f", VT_R8, 5}};
    for (const auto &entry : cases) {
        oldapi::VmoDocumentProperty *item = nullptr;
        ASSERT_EQ(values->Item(entry.index, &item), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(item->get_Name(&name), S_OK);
        EXPECT_EQ(std::u16string(name), std::u16string(entry.name));
        SysFreeString(name);
        VARIANT value;
        ASSERT_EQ(item->get_Value(&value), S_OK);
        EXPECT_EQ(value.vt, entry.vt) << entry.index;
        switch (entry.vt) {
        case VT_I4:
            EXPECT_EQ(value.lVal, 42);
            break;
        case VT_BOOL:
            EXPECT_EQ(value.boolVal, VARIANT_TRUE);
            break;
        case VT_DATE:
            EXPECT_DOUBLE_EQ(value.date, 2.5) << "days since 1899-12-30";
            break;
        case VT_BSTR:
            EXPECT_EQ(std::u16string(value.bstrVal), std::u16string(u"text"));
            break;
        // VT_R8 is the one type in the table without a label of its own.
        default:
            EXPECT_DOUBLE_EQ(value.dblVal, 2.5);
            break;
        }
        // This frees the string in the text row; the other rows hold plain numbers.
        VariantClear(&value);
        long type = 0;
        ASSERT_EQ(item->get_Type(&type), S_OK);
        EXPECT_EQ(type, entry.type);
        item->Release();
    }

    oldapi::VmoDocumentProperty *hidden = nullptr;
    // Fetching the hidden item succeeds. The failure comes when its value or type is asked for.
    ASSERT_EQ(values->Item(6, &hidden), S_OK);
    VARIANT value;
    long type = 0;
    EXPECT_EQ(hidden->get_Value(&value), E_FAIL);
    EXPECT_EQ(hidden->get_Type(&type), E_FAIL);
    hidden->Release();

    oldapi::VmoDocumentProperty *none = nullptr;
    // Valid indexes run from 1 to 6, so 0 and 7 lie just outside. A refused call leaves the
    // pointer null.
    EXPECT_EQ(values->Item(0, &none), E_INVALIDARG);
    EXPECT_EQ(values->Item(7, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    values->Release();
    EXPECT_EQ(control::liveNamedValueObjects(), 0) << "every reference given back frees its object";
}

} // namespace
