#pragma once

// The program's window texts, UTF-8, defined once for the windows and the tests.
namespace tarnvell::text {

inline constexpr const char* kApplicationTitle = "Tarnvell";

// ---- Main window ----
inline constexpr const char* kMainCaption = "TarnvellV1.0";
inline constexpr const char* kAddBtn = "添加文件";
inline constexpr const char* kDelBtn = "删除文件";
inline constexpr const char* kChangeBtn = "转换文件";
inline constexpr const char* kStopBtn = "停止转换";  // 转换文件 while a run lasts
inline constexpr const char* kClearBtn = "清空列表";
inline constexpr const char* kQuitBtn = "退出";
inline constexpr const char* kAboutUs = "关于我们";
inline constexpr const char* kAddGroupBox = "转换参数";
inline constexpr const char* kOriginalFileSource = "源文件：";
inline constexpr const char* kTargetFileSource = "目标路径：";
inline constexpr const char* kTargetFileName = "目标文件名：";
inline constexpr const char* kChangeType = "转换类型：";
inline constexpr const char* kQuality = "压缩比：";  // followed by the position and "%" once the slider moves
inline constexpr const char* kBrowse = "浏览";
inline constexpr const char* kYes = "是";
inline constexpr const char* kNo = "否";

// Column headers of the job list, left to right.
inline constexpr const char* kColumnHeaders[8] = {"源路径", "源文件名", "目标路径",  "目标文件名",
                                                  "状态",   "转换类型", "压缩比(%)", "大小"};

// Status panels.
inline constexpr const char* kWelcome = "欢迎使用！";
inline constexpr const char* kFileCount = "需转换的文件数：";  // followed by the number of rows
inline constexpr const char* kStatusCopyright = "Copyright © 2026 Tarnvell工作室";

// Row status texts.
inline constexpr const char* kPending = "待转换";
inline constexpr const char* kConverted = "已转换";
inline constexpr const char* kFailed = "失败";  // a pending row whose last conversion failed

// The look at a row's source, until its thumbnail and facts are read.
inline constexpr const char* kReadingSource = "正在读取…";
// ... below the facts of a picture that would take too much memory to reduce into a thumbnail.
inline constexpr const char* kTooLargeToPreview = "图片过大，无法预览";

// Messages.
inline constexpr const char* kFillParameters = "请填写完整所必须的转换参数！";
inline constexpr const char* kChooseType = "请选择转换类型！";
inline constexpr const char* kEmptyTargetFolder = "路径不能为空，请重新选择";
// Files that arrived together and fit no conversion type: the first ten are named, one a line.
inline constexpr const char* kFilesPassedOver = "以下文件不是可转换的类型，未添加：";
inline constexpr const char* kMoreFilesPassedOver = "……另有 %1 个文件";  // %1: how many more
inline constexpr const char* kChooseFolderTitle = "请选择文件夹。";
// Files named on the command line that are not there: named one a line, as the files passed over are.
inline constexpr const char* kFilesMissing = "以下文件不存在，未添加：";
// Closing the window while rows are pending asks first (是 / 否). %1: how many rows are pending.
inline constexpr const char* kPendingOnClose = "还有 %1 个文件待转换，确定要退出吗？";
// A row whose target is an earlier row's target: %1 the row, %2 the row whose file it replaces (from 1).
inline constexpr const char* kReplacesRow = "第 %1 行的目标文件与第 %2 行相同，将替换第 %2 行的文件";
// How the last run went, until the list changes. %1 rows converted, %2 seconds (one decimal), and for a
// stopped or failed run %3 the rows it left pending.
inline constexpr const char* kRunDone = "已转换 %1 个，用时 %2 秒";
inline constexpr const char* kRunStopped = "已停止：已转换 %1 个，未转换 %3 个，用时 %2 秒";
inline constexpr const char* kRunFailed = "已转换 %1 个，失败 1 个，未转换 %3 个，用时 %2 秒";
// The same for a run that went on past its failures: %1 converted, %2 seconds, %3 failed, and for a stopped
// run %4 the rows it left unconverted besides the failed ones.
inline constexpr const char* kRunDoneFailures = "已转换 %1 个，失败 %3 个，用时 %2 秒";
inline constexpr const char* kRunStoppedFailures =
    "已停止：已转换 %1 个，失败 %3 个，未转换 %4 个，用时 %2 秒";
// Go on past failures: the check box beside 转换文件, off at every start.
inline constexpr const char* kKeepGoing = "出错后继续";
// The end of a run that went on past failures, in a box of its own. %1 converted, %2 failed, %3 the first
// failed row (from 1).
inline constexpr const char* kKeepGoingSummary =
    "已转换 %1 个，失败 %2 个。\n第一个失败的是第 %3 行，已选中；双击标为“失败”的行可查看原因。";
// The list's context menu: the error box of the selected failed row.
inline constexpr const char* kShowFailure = "查看失败原因";
// While a run lasts: the status bar's word on an action refused, %1 what was refused.
inline constexpr const char* kRefusedDuringRun = "正在转换，转换结束后才能%1";
inline constexpr const char* kAddFiles = "添加文件";
// The time left of a run: "剩余约 45 秒", "剩余约 3 分 05 秒", "剩余约 2 小时 10 分".
inline constexpr const char* kTimeLeft = "剩余约";
inline constexpr const char* kSecondsUnit = "秒";
inline constexpr const char* kMinutesUnit = "分";
inline constexpr const char* kHoursUnit = "小时";
// The desktop notification at the end of a long run while the window is in the background: the title, and
// the status bar's summary as its text.
inline constexpr const char* kRunEndedTitle = "Tarnvell：转换结束";
inline constexpr const char* kRunFailedTitle = "Tarnvell：转换失败";

// Rows arriving (a folder, many files, a list), in the middle panel; Esc stops them. %1 rows made so far,
// %2 of how many.
inline constexpr const char* kFindingFiles = "正在查找文件…（按 Esc 停止）";
inline constexpr const char* kAddingRows = "正在添加 %1 / %2（按 Esc 停止）";
inline constexpr const char* kAddingStopped = "已停止添加：已添加 %1 个";  // %1: rows added

// The list's context menu: the selected rows take what the parameter group shows.
inline constexpr const char* kApplyType = "所选行改用此转换类型";
inline constexpr const char* kApplyQuality = "所选行改用此压缩比";
inline constexpr const char* kApplyFolder = "所选行改用此目标路径";
// Rows whose source the chosen type does not read keep their type: named one a line, as files passed over.
inline constexpr const char* kTypeRefused = "以下文件不能使用所选的转换类型，未修改：";
// Rows taken out of the list, which Ctrl+Z (撤销 in the list's context menu) puts back. %1: how many rows.
inline constexpr const char* kUndo = "撤销";
inline constexpr const char* kListCleared = "已清空 %1 行，按 Ctrl+Z 撤销";
inline constexpr const char* kRowsDeleted = "已删除 %1 行，按 Ctrl+Z 撤销";
inline constexpr const char* kRowsRestored = "已恢复 %1 行";
// Files that arrived together and got numbered target names, as their targets were there already. %1: how
// many, %2: the first of the names given ("photo (1)").
inline constexpr const char* kNumberedNames = "%1 个文件的目标已存在，已改名为 %2 …";

// The job list as a file (.tvlist): the list's context menu, Ctrl+S and Ctrl+O.
inline constexpr const char* kSaveList = "保存列表";
inline constexpr const char* kOpenList = "打开列表";
inline constexpr const char* kListSuffix = "tvlist";  // the list file's extension, without its full stop
inline constexpr const char* kListEmpty = "列表中没有文件，无需保存";
inline constexpr const char* kListSaved = "列表已保存：%1";  // %1: the file
// A list file that cannot be read or holds a line that is not a job; nothing of it is added. %1: the file,
// %2: why ("line 3: no field "type"").
inline constexpr const char* kListNotOpened = "无法打开列表 %1：\n%2";
inline constexpr const char* kListNotSaved = "无法保存列表：\n%1";  // %1: why

// The file-open dialog's filters, in order: what the user reads, and the patterns that choose the files.
struct FileFilter {
    const char* description;
    const char* patterns;  // separated by ";"
};
inline constexpr FileFilter kOpenDialogFilters[7] = {
    {"All (*.gif;*.jpg;*.jpeg;*.bmp;*.ico*.tif)", "*.gif;*.jpg;*.jpeg;*.bmp;*.ico;*.tif"},
    {"GIF Image (*.gif)", "*.gif"},
    {"JPEG Image File (*.jpg)", "*.jpg"},
    {"JPEG Image File (*.jpeg)", "*.jpeg"},
    {"Bitmaps (*.bmp)", "*.bmp"},
    {"Icons (*.ico)", "*.ico"},
    {"TIFF(*.tif;*.tiff)", "*.tif;*.tiff"},
};

// The list file dialogs' filters.
inline constexpr FileFilter kListFilters[2] = {
    {"任务列表 (*.tvlist)", "*.tvlist"},
    {"All (*)", "*"},
};

// ---- About window ----
inline constexpr const char* kAboutCaption = "关于我们";
inline constexpr const char* kAuthor = "Tarnvell";
inline constexpr const char* kCopyRight = "© 2026 tarnvell.example.com";
inline constexpr const char* kWebsite = "官方网站：tarnvell.example.com";
inline constexpr const char* kCloseBtn = "关闭";

// The introduction, line by line; "　" is the ideographic space U+3000.
inline constexpr const char* kIntroduction[16] = {
    "　　Tarnvell是由Tarnvell",
    "工作室出品的一款图象转换软件",
    "。",
    "",
    "　　目前可完成对ico到bmp，",
    "bmp和jpg，bmp到tif的转换，",
    "在后续版本中，会支持更多的",
    "图片格式。",
    "",
    "　　如果您在使用中有任何意",
    "见或建议，欢迎您到论坛提示",
    "（https://forum.tarnvell.example.com），或发",
    "邮件到support@tarnvell.example.com",
    "",
    "　　再次感谢您对我们的支持",
    "！",
};

}  // namespace tarnvell::text
