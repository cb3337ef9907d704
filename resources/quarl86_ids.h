// Resource and control ids of the application runtime, shared by its resource
// script, its code and its tests.
#pragma once

#define IDI_QUARL_LANGUAGE 106

#define IDD_QUARL_EXCEPTION 101
#define IDD_QUARL_FATAL_ERROR 102
#define IDD_QUARL_SELECT_LANGUAGE 103
#define IDD_QUARL_LANGUAGE_SETTINGS 104

// Controls of the exception and fatal-error dialogs (besides the header below).
#define IDC_QE_ADDRESS 1001
#define IDC_QE_SOURCE 1002
#define IDC_QE_MESSAGE 1004
#define IDC_QE_CODE 1203

// Controls of both language dialogs; the band, icon, title and subtitle make
// the header of the error dialogs too.
#define IDC_QL_LIST 1005
#define IDC_QL_PROMPT 1021
#define IDC_QL_BAND 1024
#define IDC_QL_TITLE 1037
#define IDC_QL_ICON 1038
