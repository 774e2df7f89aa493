// Identifiers of the buffer blend's settings dialog, shared by its resource script and its window procedure.
#pragma once

#define IDD_BUFFER_SETTINGS 109
#define IDC_BUFFER_ENABLED 1000
#define IDC_BUFFER_B 1002
#define IDC_BUFFER_A 1003
#define IDC_BLEND_MODE 1004
#define IDC_SWAP_BUFFERS 1005
