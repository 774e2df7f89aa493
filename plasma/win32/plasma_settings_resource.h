// Identifiers of the plasma's settings dialog, shared by its resource script and its window procedure.
#pragma once

#define IDD_PLASMA_SETTINGS 109
#define IDC_COEFFS_X 1001
#define IDC_COEFFS_Y 1002
#define IDC_RECALCULATE 1003
#define IDC_COLOR1_SWATCH 1036
#define IDC_COLOR2_SWATCH 1037
