// The ids of the drawing tests' resource module: the controls' cursors
// under the numbers the shared record loads.
#pragma once

#define IDC_DRAWING_9308 9308
#define IDC_DRAWING_9309 9309
#define IDC_DRAWING_9311 9311
#define IDC_DRAWING_9970 9970
#define IDC_DRAWING_9971 9971
