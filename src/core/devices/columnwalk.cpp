/*
 * Gathers one column's rows from GetBulk answers, keyed by the index after the column, and
 * converts each value by its answered type.
 */
#include "core/devices/columnwalk.h"

namespace {

// ASN.1 tags of the numeric types, and of endOfMibView in a GetBulk answer.
bool isNumericType(int type)
{
    return type == 2 || type == 65 || type == 66 || type == 67 || type == 70;
}
constexpr int kOctetString = 4;
constexpr int kEndOfMibView = 130;

} // namespace

SnmpValue ColumnWalk::valueOf(const SnmpControl::VarBind &binding)
{
    if (isNumericType(binding.type)) {
        bool ok = false;
        const double number = binding.value.toDouble(&ok);
        if (ok)
            return SnmpValue(binding.value, number);
    }
    if (binding.type == kOctetString || binding.type == 0)
        return SnmpValue(binding.value);
    return SnmpValue::notNumber(binding.value);
}

bool ColumnWalk::take(const QList<SnmpControl::VarBind> &bindings)
{
    const QString prefix = mColumn + u'.';
    for (const SnmpControl::VarBind &binding : bindings) {
        // A binding past the column or an endOfMibView ends the walk; rows already taken from this
        // answer stay.
        if (binding.type == kEndOfMibView || !binding.oid.startsWith(prefix))
            return false;
        mRows.insert(binding.oid.mid(prefix.size()), valueOf(binding));
    }
    // An empty answer or reaching MaxRows also ends it; otherwise the next request starts from the
    // last binding's object.
    if (bindings.isEmpty() || mRows.size() >= MaxRows)
        return false;
    mNext = bindings.last().oid;
    return true;
}
