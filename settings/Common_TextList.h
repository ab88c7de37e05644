// The message texts, in the order they are assigned: name, English text, Russian text.
// Included with QUELMAR_MESSAGE_TEXT defined to what the includer needs; no include guard.
// Trailing blanks are part of the texts (the callers append to them).

QUELMAR_MESSAGE_TEXT(txtSaveStateError, "Error while saving",
                     "Сохранение почему-то не получилось")
QUELMAR_MESSAGE_TEXT(txtNoSavedState, "Saved state not exists for this machine",
                     "Файл с сохранением для данной машины отсутствует")
QUELMAR_MESSAGE_TEXT(txtLoadStateError, "Error while loading",
                     "Загрузка почему-то не получилась!")
QUELMAR_MESSAGE_TEXT(txtDiskAlreadyInDrive, "This disk image already used in drive ",
                     "Данный диск уже используется в дисководе")
QUELMAR_MESSAGE_TEXT(txtOpenAgain, "Really need to open it again?",
                     "Загрузить его всё равно?")
QUELMAR_MESSAGE_TEXT(txtLoadDiskToDriveCaption, "Load Disk to Drive",
                     "Загрузка диска в дисковод")
QUELMAR_MESSAGE_TEXT(txtSpeakerInstallItem, "PC Speaker (not available)",
                     "PC Speaker (недоступен)")
QUELMAR_MESSAGE_TEXT(txtStart, "Start",
                     "Старт")
QUELMAR_MESSAGE_TEXT(txtReset, "Reset",
                     "Сброс")
QUELMAR_MESSAGE_TEXT(txtDrive, "Drive",
                     "Диск")
QUELMAR_MESSAGE_TEXT(txtColFileName, "File Name",
                     "Имя файла")
QUELMAR_MESSAGE_TEXT(txtColSize, "Size, bytes",
                     "Размер, байт")
QUELMAR_MESSAGE_TEXT(txtColAttributes, "Attributes",
                     "Атрибуты")
QUELMAR_MESSAGE_TEXT(txtLoadDiskFromFile, "Load Disk From File",
                     "Загрузить образ диска из файла")
QUELMAR_MESSAGE_TEXT(txtSaveDiskToFile, "Save Disk To File",
                     "Сохранить образ диска в файл")
QUELMAR_MESSAGE_TEXT(txtDiskImages, "Disk Images",
                     "Образы дисков")
QUELMAR_MESSAGE_TEXT(txtAllFiles, "All Files",
                     "Все файлы")
QUELMAR_MESSAGE_TEXT(txtFile, "File",
                     "Файл")
QUELMAR_MESSAGE_TEXT(txtAlreadyExists, "already exists",
                     "уже существует")
QUELMAR_MESSAGE_TEXT(txtRewrite, "Rewrite",
                     "Переписать")
QUELMAR_MESSAGE_TEXT(txtSaveDiskToFileCaption, "Save Disk To File",
                     "Сохранение диска в файл")
QUELMAR_MESSAGE_TEXT(txtCannotDeleteOldFile, "Cann't delete old file",
                     "Не удалось удалить прежний файл")
QUELMAR_MESSAGE_TEXT(txtExportFileFromDisk, "Export File From Disk",
                     "Экспорт файла с диска")
QUELMAR_MESSAGE_TEXT(txtCannotReadFile, "Cann't read file",
                     "Не удалось прочитать файл")
QUELMAR_MESSAGE_TEXT(txtFromDiskImage, "form disk image",
                     "с образа диска")
QUELMAR_MESSAGE_TEXT(txtWillBeErased, "will be completly erased without possibility of restorung",
                     "будет полностью удален с диска без возможности его восстановления")
QUELMAR_MESSAGE_TEXT(txtAreYouSure, "Are your sure to do it?",
                     "Вы уверены, что хотите этого?")
QUELMAR_MESSAGE_TEXT(txtDeleteFileFromDisk, "Delete File From Disk",
                     "Удаление файла с диска")
QUELMAR_MESSAGE_TEXT(txtAllDataErased, "All disk data will be completly erased without possibility of restoring.",
                     "Все данные на диске будут полностью уничтожены без возможности восстановления.")
QUELMAR_MESSAGE_TEXT(txtClearDisk, "Clear Disk",
                     "Очистка диска")
QUELMAR_MESSAGE_TEXT(txtImportFilesToDisk, "Import Files To Disk",
                     "Импортировать файлы на диск")
QUELMAR_MESSAGE_TEXT(txtImportFilesCaption, "Import Files To Disk",
                     "Импорт файлов на диск")
QUELMAR_MESSAGE_TEXT(txtImported, "Imported",
                     "Импортировано")
QUELMAR_MESSAGE_TEXT(txtFilesFrom, "files from ",
                     "файлов из")
QUELMAR_MESSAGE_TEXT(txtRestNotImported, "Rest files have dublicated names or too big for this disk!",
                     "Оставшиеся файлы либо имеют дублирующиеся имена, либо слишком большие для данного диска!")
QUELMAR_MESSAGE_TEXT(txtLoadDiskToDrive, "Load Disk To Drive",
                     "Загрузить диск")
QUELMAR_MESSAGE_TEXT(txtSaveChangesInDisk, "Save changes in disk",
                     "Сохранить произведенные на диске")
QUELMAR_MESSAGE_TEXT(txtToFile, "to file",
                     "изменения в файл")
QUELMAR_MESSAGE_TEXT(txtToFile2, "to file",
                     "в файл")
QUELMAR_MESSAGE_TEXT(txtSaveChangesCaption, "Save Changes",
                     "Сохранение изменений")
QUELMAR_MESSAGE_TEXT(txtCannotSaveChanges, "Cann't save changes of disk",
                     "Не получается сохранить изменения на диске")
QUELMAR_MESSAGE_TEXT(txtImageInUse, "Maybe disk image file used in other application!",
                     "Возможно, файл образа диска занят другим приложением!")
QUELMAR_MESSAGE_TEXT(txtAskInstallSpeakerDriver, "Are your sure you want to install driver for direct work with hardware speaker ports?",
                     "Вы уверены, что хотите установать драйвер, открывающий программе доступ к портам системного динамика (PC Speaker)?")
QUELMAR_MESSAGE_TEXT(txtDriverInstalledActivated, "Driver succesfully installed and activated!",
                     "Драйвер успешно установлен и активизирован!")
QUELMAR_MESSAGE_TEXT(txtDriverInstalledNotActivated, "Driver succesfully installed, but cann't be activated!",
                     "Драйвер успешно установлен, но активизировать его не удалось!")
QUELMAR_MESSAGE_TEXT(txtDriverNoAdminRights, "Cann't install driver!  You havn't rights of system administrator on your computer!",
                     "Не удалось установить драйвер! У Вас нет таких прав в системе, обратитесь к администратору.")
QUELMAR_MESSAGE_TEXT(txtDriverFileNotFound, "Cann't install driver! File userport.sys not found!",
                     "Не удалось установить драйвер! Не найден файл драйвера userport.sys")
QUELMAR_MESSAGE_TEXT(txtDriverWrongOS, "Cann't install driver! Maybe it wrong for your operation system...",
                     "Драйвер установить не удалось! Возможно, он не подходит к Вашей системе...")
QUELMAR_MESSAGE_TEXT(txtAskSaveState, "Save current state and remove previously saved?",
                     "Сохранить состояние, удалив прежнее сохранение?")
QUELMAR_MESSAGE_TEXT(txtSaveStateCaption, "SAVE",
                     "СОХРАНЕНИЕ")
QUELMAR_MESSAGE_TEXT(txtAskLoadState, "Load state from file?",
                     "Загрузить состояние из файла?")
QUELMAR_MESSAGE_TEXT(txtLoadStateCaption, "LOAD",
                     "ЗАГРУЗКА")
QUELMAR_MESSAGE_TEXT(txtAskUninstallSpeakerDriver, "Are your sure you want to uninstall hardware speaker driver (UserPort.sys)?",
                     "Вы уверены, что хотите деинсталлировать драйвер PC Speaker (UserPort.sys)?")
QUELMAR_MESSAGE_TEXT(txtDriverUninstalled, "Driver succesfully uninstalled!",
                     "Драйвер успешно деинсталлирован!")
QUELMAR_MESSAGE_TEXT(txtDriverUninstallError, "Error while uninstalling hardware speaker driver! Maybe you haven't administrative rights on your system.",
                     "Драйвер деинсталлировать не удалось! Возможно, у Вас нет на это прав в системе.")
QUELMAR_MESSAGE_TEXT(txtSaveDisk, "Save disk",
                     "Сохранить диск")
QUELMAR_MESSAGE_TEXT(txtDiskInformation, "Information on disk",
                     "Информация о диске")
QUELMAR_MESSAGE_TEXT(txtPaused, "Paused",
                     "Пауза")
QUELMAR_MESSAGE_TEXT(txtQuestion, "Question",
                     "Вопрос")
QUELMAR_MESSAGE_TEXT(txtRomFileUnusable, "ROM file missing or of a wrong size: ",
                     "Файл ПЗУ отсутствует или имеет неверный размер: ")
QUELMAR_MESSAGE_TEXT(txtRomExpectedSize, "expected size in bytes: ",
                     "ожидаемый размер в байтах: ")
QUELMAR_MESSAGE_TEXT(txtRomLargestSize, "largest size accepted in bytes: ",
                     "наибольший допустимый размер в байтах: ")
QUELMAR_MESSAGE_TEXT(txtRomFolderHint,
                     "Put the machine's ROM dumps into the ROMS folder beside the program (see README). "
                     "The machine runs without its ROM.",
                     "Поместите дампы ПЗУ машины в папку ROMS рядом с программой (см. README). "
                     "Машина работает без ПЗУ.")
QUELMAR_MESSAGE_TEXT(txtCannotWriteFile, "Cannot write file",
                     "Не удалось записать файл")
QUELMAR_MESSAGE_TEXT(txtOldFileKept, "The old file is left as it was.",
                     "Прежний файл остался без изменений.")
QUELMAR_MESSAGE_TEXT(txtDriveRefusesImage,
                     "The drive cannot use this disk image. Your changes are kept: save the disk to a file, "
                     "or cancel to drop them.",
                     "Дисковод не может работать с этим образом диска. Изменения сохранены: запишите диск в "
                     "файл или отмените их.")
QUELMAR_MESSAGE_TEXT(txtCannotLoadDisk, "Cannot load the disk image",
                     "Не удалось загрузить образ диска")
QUELMAR_MESSAGE_TEXT(txtCannotSaveDisk, "Cannot save the disk of drive",
                     "Не удалось сохранить диск дисковода")
QUELMAR_MESSAGE_TEXT(txtReasonWriteProtected, "the file is write-protected",
                     "файл защищён от записи")
QUELMAR_MESSAGE_TEXT(txtReasonNotWritten, "the file could not be written (the disk may be full)",
                     "файл не удалось записать (возможно, диск переполнен)")
QUELMAR_MESSAGE_TEXT(txtReasonNotReadable, "the file cannot be read",
                     "файл не удаётся прочитать")
QUELMAR_MESSAGE_TEXT(txtReasonNotImage, "the file is empty or too large for a disk image",
                     "файл пуст или слишком велик для образа диска")
QUELMAR_MESSAGE_TEXT(txtReasonSmallerThanSector, "the file is smaller than one sector of a disk",
                     "файл меньше одного сектора диска")
QUELMAR_MESSAGE_TEXT(txtNoFileSystemInImage,
                     "holds no disk the disk manager can read (CP/M or FAT). The disk shown stays as it was.",
                     "не содержит диска, который может прочитать менеджер дисков (CP/M или FAT). Показанный "
                     "диск остался без изменений.")
QUELMAR_MESSAGE_TEXT(txtDriveHoldsNoDisk, "holds no disk.",
                     "пуст: в нём нет образа диска.")
QUELMAR_MESSAGE_TEXT(txtNoSpeakerDevice,
                     "This computer has no PC-speaker device: the pcspkr kernel module is not loaded "
                     "(\"modprobe pcspkr\" loads it).",
                     "На этом компьютере нет устройства PC Speaker: модуль ядра pcspkr не загружен "
                     "(его загружает команда \"modprobe pcspkr\").")
QUELMAR_MESSAGE_TEXT(txtNoSpeakerAccess,
                     "The PC-speaker device cannot be opened for writing: your user needs write access to it "
                     "(for instance through a udev rule or membership in the \"input\" group).",
                     "Устройство PC Speaker не открывается для записи: Вашему пользователю нужен доступ к нему "
                     "на запись (например, через правило udev или членство в группе \"input\").")
QUELMAR_MESSAGE_TEXT(txtNoSoundOutput, "Wave Out (no sound output on this computer)",
                     "Wave Out (на этом компьютере нет вывода звука)")
