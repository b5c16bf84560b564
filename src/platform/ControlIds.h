/* Control and resource ids, shared by the windows, the resource script and
   the end-to-end robot. Plain defines so that the resource compiler reads it. */
#pragma once

#define IDI_ARROW0 101 /* the window icon; frames 0..3 of the copy animation */
#define IDI_ARROW1 102
#define IDI_ARROW2 103
#define IDI_ARROW3 104

/* frmUpdate */
#define ID_SETUP_LABEL1 1001
#define ID_SETUP_INSTPATH 1002
#define ID_SETUP_FRAME1 1003
#define ID_SETUP_BACKUP 1004
#define ID_SETUP_ASK 1005
#define ID_SETUP_INFO_LABEL 1006
#define ID_SETUP_START 1007
#define ID_SETUP_INFO 1008
#define ID_SETUP_FILES 1009

/* frmUpdateDo */
#define ID_COPY_LABEL1 1101
#define ID_COPY_FROM 1102
#define ID_COPY_LABEL2 1103
#define ID_COPY_TO 1104
#define ID_COPY_STATUS 1105

/* the help window of /? */
#define ID_HELP_TEXT 1201
