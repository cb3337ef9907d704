// Resource, control and command ids of the memory monitor, shared by its
// resource script, its code and its tests.
#pragma once

#define IDS_HG_LANGUAGE_NAME 1

#define IDI_HEAPGAUGE 130
#define IDI_HG_SETTINGS 131
#define IDI_HG_OPTIMIZE 133
#define IDI_HG_SHIELD 155
#define IDI_HG_HEADER 163
#define IDB_HG_BANNER 159

#define IDD_HG_MAIN 129
#define IDD_HG_OPTIMIZE 134
#define IDM_HG_MAIN 135
#define IDD_HG_LIMITED 153
#define IDD_HG_MINI 156
#define IDD_HG_ABOUT 157

// Main window: the graph, the physical (left) and paged (right) columns.
#define IDC_HG_GRAPH 1007
#define IDC_HG_PHYS_HEADING 1006
#define IDC_HG_PHYS_TOTAL 1002
#define IDC_HG_PHYS_PAGES 1023
#define IDC_HG_PHYS_PAGESIZE 1024
#define IDC_HG_PHYS_USED 1003
#define IDC_HG_PHYS_DELTA 1005
#define IDC_HG_PHYS_KERNEL 1025
#define IDC_HG_PHYS_CACHE 1021
#define IDC_HG_PHYS_AVAILABLE 1004
#define IDC_HG_PHYS_PERCENT 1014
#define IDC_HG_PHYS_BAR 1000
#define IDC_HG_PAGED_HEADING 1030
#define IDC_HG_PAGED_LIMIT 1027
#define IDC_HG_PAGED_CURRENT 1029
#define IDC_HG_PAGED_PEAK 1028
#define IDC_HG_PAGED_KERNEL 1032
#define IDC_HG_PAGED_FAULTS 1031
#define IDC_HG_PAGED_ALLOCS 1034
#define IDC_HG_PAGED_FREES 1035
#define IDC_HG_PAGED_AVAILABLE 1013
#define IDC_HG_PAGED_PERCENT 1015
#define IDC_HG_PAGED_BAR 1026
#define IDC_HG_MARK_PHYS 1051
#define IDC_HG_MARK_CACHE 1050
#define IDC_HG_MARK_PAGED 1049
#define IDC_HG_OPTIMIZE 1012
#define IDC_HG_SETTINGS 1019
#define IDC_HG_LIMITED 1053

// Mini window.
#define IDC_HG_MINI_GRAPH 1040
#define IDC_HG_MINI_PHYS_VALUE 1041
#define IDC_HG_MINI_PHYS_LABEL 1042
#define IDC_HG_MINI_PAGED_LABEL 1043
#define IDC_HG_MINI_PAGED_VALUE 1044

// Optimization settings.
#define IDC_HG_OPT_AUTO 1017
#define IDC_HG_OPT_TRIGGER 1023
#define IDC_HG_OPT_TRIGGER_TEXT 1052
#define IDC_HG_OPT_IDLE 1022
// The coloured header of the settings and limited-access dialogs.
#define IDC_HG_BAND 1060
#define IDC_HG_BAND_TITLE 1061
#define IDC_HG_BAND_ICON 1062
#define IDC_HG_BAND_TEXT 1063

// Limited access.
#define IDC_HG_ELEVATE_CHECK 144

// About.
#define IDC_HG_ABOUT_BANNER 1047
#define IDC_HG_ABOUT_ICON 1048
#define IDC_HG_ABOUT_NAME 1045
#define IDC_HG_ABOUT_VERSION 1046
#define IDC_HG_ABOUT_LINK 1044

// Commands of the main menu, the buttons and the notification menu.
#define IDM_HG_HIDE 2
#define IDM_HG_HELP 9
#define IDM_HG_EXIT 136
#define IDM_HG_HOMEPAGE 139
#define IDM_HG_UPDATES 140
#define IDM_HG_ABOUT 141
#define IDM_HG_ELEVATION 144
#define IDM_HG_AUTOSTART 145
#define IDM_HG_RATE_3S 148
#define IDM_HG_RATE_1S 149
#define IDM_HG_RATE_500MS 150
#define IDM_HG_RATE_250MS 151
#define IDM_HG_RATE_100MS 152
#define IDM_HG_LANGUAGE 161
#define IDM_HG_OPTIMIZE 1012
#define IDM_HG_SETTINGS 1019
#define IDM_HG_LIMITED 1053
#define IDM_HG_SHOWHIDE 0xE002
#define IDM_HG_SHOWGRAPH 0xE003
