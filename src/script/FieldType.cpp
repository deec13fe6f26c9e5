#include "FieldType.h"

#include <array>

namespace sqlext {

std::string_view fieldTypeName(TFieldType t)
{
    static constexpr std::array<std::string_view, 38> names = {
        "ftUnknown",  "ftString",      "ftSmallint", "ftInteger",   "ftWord",
        "ftBoolean",  "ftFloat",       "ftCurrency", "ftBCD",       "ftDate",
        "ftTime",     "ftDateTime",    "ftBytes",    "ftVarBytes",  "ftAutoInc",
        "ftBlob",     "ftMemo",        "ftGraphic",  "ftFmtMemo",   "ftParadoxOle",
        "ftDBaseOle", "ftTypedBinary", "ftCursor",   "ftFixedChar", "ftWideString",
        "ftLargeint", "ftADT",         "ftArray",    "ftReference", "ftDataSet",
        "ftOraBlob",  "ftOraClob",     "ftVariant",  "ftInterface", "ftIDispatch",
        "ftGuid",     "ftTimeStamp",   "ftFMTBcd"};
    const auto i = static_cast<std::size_t>(t);
    return i < names.size() ? names[i] : std::string_view("ftUnknown");
}

} // namespace sqlext
