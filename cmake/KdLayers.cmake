# The layers of src/, bottom up; folders joined by "+" form one layer and may include each other.
# Read by the build (cmake/KdTargets.cmake: each layer's include folders) and by the include check
# of the test run (cmake/CheckLayerIncludes.cmake).
set(KD_LAYERS platform storage engine app+dialogs)
# The one layer that may include Qt.
set(KD_QT_LAYER app+dialogs)
# The one layer that may include the system's POSIX and Linux headers.
set(KD_SYSTEM_LAYER platform)
