// Resource, control and command ids of the performance monitor, shared by its
// resource script, its code and its tests. Control ids repeat across the
// panels (1030 is a graph, a throttle figure and a heading): a control is
// known by its panel and its id together.
#pragma once

#define IDS_LG_LANGUAGE_NAME 1

#define IDI_LOADGAUGE 130
#define IDI_LG_IO 133

#define IDD_LG_MAIN 129
#define IDD_LG_CPU_GRAPH 135
#define IDD_LG_IO_GRAPH 136
#define IDD_LG_ABOUT 140
#define IDD_LG_CPU_INFO 141
#define IDD_LG_SYSTEM 142
#define IDD_LG_MINI 143
#define IDM_LG_MAIN 136

// Processor graph panel and I/O graph panel.
#define IDC_LG_CPU_GRAPH 1030
#define IDC_LG_IO_GRAPH 1033

// Processor info panel.
#define IDC_LG_CPU_TITLE 1029
#define IDC_LG_CPU_USAGE 1023
#define IDC_LG_CPU_USER 1024
#define IDC_LG_CPU_KERNEL 1025
#define IDC_LG_CPU_DPC 1026
#define IDC_LG_CPU_CLOCK 1027
#define IDC_LG_CPU_THROTTLE 1030
#define IDC_LG_CPU_EFFECTIVE 1031
#define IDC_LG_MARK_CPU 1041
#define IDC_LG_MARK_KERNEL 1040
#define IDC_LG_MARK_CLOCK 1039

// System panel.
#define IDC_LG_SYS_HEADING 1016
#define IDC_LG_SYS_CPU 1025
#define IDC_LG_SYS_KERNEL 1018
#define IDC_LG_SYS_SWITCHES 1019
#define IDC_LG_SYS_CALLS 1024
#define IDC_LG_SYS_FAULTS 1020
#define IDC_LG_SYS_DEMANDZERO 1022
#define IDC_LG_SYS_TRANSITION 1023
#define IDC_LG_IO_HEADING 1030
#define IDC_LG_IO_READS 1027
#define IDC_LG_IO_READ_KB 1028
#define IDC_LG_IO_WRITES 1032
#define IDC_LG_IO_WRITE_KB 1031
#define IDC_LG_IO_OTHERS 1034
#define IDC_LG_IO_OTHER_KB 1035
#define IDC_LG_MARK_READ 1038
#define IDC_LG_MARK_WRITE 1037
#define IDC_LG_MARK_OTHER 1036

// Mini window.
#define IDC_LG_MINI_GRAPH 1030
#define IDC_LG_MINI_CPU 1023
#define IDC_LG_MINI_IO 1044
#define IDC_LG_MINI_CPU_LABEL 1042
#define IDC_LG_MINI_IO_LABEL 1043

// About.
#define IDC_LG_ABOUT_ICON 1048
#define IDC_LG_ABOUT_NAME 1045
#define IDC_LG_ABOUT_VERSION 1046
#define IDC_LG_ABOUT_LINK 1044

// Commands of the main menu and the notification menu.
#define IDM_LG_EXIT_ALT 2
#define IDM_LG_ABOUT 138
#define IDM_LG_HOMEPAGE 139
#define IDM_LG_RATE_3S 145
#define IDM_LG_RATE_1S 146
#define IDM_LG_RATE_500MS 147
#define IDM_LG_RATE_250MS 148
#define IDM_LG_RATE_100MS 149
#define IDM_LG_AUTOSTART 150
#define IDM_LG_HIDE 151
#define IDM_LG_EXIT 152
#define IDM_LG_HIDEMINIMIZED 153
#define IDM_LG_UPDATES 155
#define IDM_LG_LANGUAGE 156
#define IDM_LG_SHOWHIDE 4000
#define IDM_LG_SHOWGRAPH 4001
