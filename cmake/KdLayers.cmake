# The layers of src/, bottom up; folders joined by "+" form one layer and may include each other.
# Read by the build (cmake/KdTargets.cmake: each layer's include folders) and by the include check
# of the test run (cmake/CheckLayerIncludes.cmake).
# The program kdplay (src/dialogs/main.cpp) sits in the top layer: it puts the main window and the
# tool dialogs together.
set(KD_LAYERS platform storage engine app dialogs)
# The subsystem folders of a source folder of src/, bottom up (KD_FOLDERS_<folder>), one folder a
# place: a file of one includes only its own subsystem folder and those before it. A source folder
# without a list leaves its subsystem folders' arrows unchecked.
set(KD_FOLDERS_platform files libraries system devices output display sound text)
set(KD_FOLDERS_storage threads cipher container card maintenance)
set(KD_FOLDERS_engine messages groups output playback jobs facade)
set(KD_FOLDERS_app bridge controls settings gps video main)
set(KD_FOLDERS_dialogs common source toolbox backup map gsensor factory)
# The layers that may include Qt.
set(KD_QT_LAYERS app dialogs)
# The one layer that may include the system's POSIX and Linux headers.
set(KD_SYSTEM_LAYER platform)
