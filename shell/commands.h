// Command ids: toolbar buttons 1-18, view context-menu items 100-127, interface languages 7000-7062.
#pragma once

enum CommandId {
    kCmdContents = 1,
    kCmdPreviousPage = 2,
    kCmdGoTo = 3,
    kCmdNextPage = 4,
    kCmdZoomOut = 5,
    kCmdZoomLevel = 6,
    kCmdZoomIn = 7,
    kCmdFitWidthButton = 8,
    kCmdFitPageButton = 9,
    kCmdDarkPages = 10,
    kCmdRotate = 11,
    kCmdSinglePage = 12,
    kCmdSearchBox = 13,
    kCmdSearchField = 14,
    kCmdPreviousMatch = 15,
    kCmdNextMatch = 16,
    kCmdRegex = 17,
    kCmdInfo = 18,
    kCmdThemeAuto = 110, // 110 + Theme: automatic, light, dark, like the host
    kCmdThemeHost = 113,
    kCmdBack = 116,
    kCmdTextCursor = 123,
    kCmdEditSettings = 127,
    kCmdFirstLanguage = 7000,
    kCmdLastLanguage = 7062,
};
