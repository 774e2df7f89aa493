// The plasma's settings record: two little-endian colours, then the two coefficient texts, each up to 255
// characters and its zero, so that the record is 10 to 520 bytes long. The effect loads and saves it by this
// description, and the reference host names its fields in presets by it.
#pragma once

#include <iterator>

#include "host/settings_record.h"

inline constexpr char kPlasmaEffectId[] = "Plasma";

// The fields in stored order; the enumerators index kPlasmaFields.
enum PlasmaField { kColor1Field, kColor2Field, kCoeffsXField, kCoeffsYField };

inline constexpr RecordField kPlasmaFields[] = {
    {"color1", FieldType::Color, 0, 4, 0xFF0000, nullptr, "first colour"},
    {"color2", FieldType::Color, 4, 4, 0x00FF00, nullptr, "second colour"},
    {"coeffsX", FieldType::Text, 8, 255, 0, "1,1", "weight,frequency pairs across the columns"},
    {"coeffsY", FieldType::Text, -1, 255, 0, "1,1", "weight,frequency pairs down the rows"},
};

inline constexpr RecordDescription kPlasmaRecord = {"plasma.ape", kPlasmaEffectId, 0, kPlasmaFields,
                                                    std::size(kPlasmaFields)};

static_assert(fieldsBackToBack(kPlasmaRecord), "two colours, then two texts");
static_assert(kPlasmaFields[kCoeffsXField].width == kPlasmaFields[kCoeffsYField].width,
              "both texts hold the same number of characters");
