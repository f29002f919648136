# The VST3 wrapper, guarded: JUCE 7.0.5's wrapper sizes its scratch buffers in setupProcessing
# and writes past them when a host's process call carries more samples than it announced there
# (the VST3 rules forbid such hosts, but some exist, and the result is heap corruption that
# crashes the host, often long after the call). The block path handles long blocks, so the
# wrapper is made to hand them over in pieces of the announced size. The same place copied a
# channel mapping by value on every process call, an allocation and a free on the audio thread.
# And its Linux event handler, which keeps one entry per attached view for the host's run loop,
# dropped every entry for a run loop when one view detached: with a host that hands all views the
# same run loop, closing one editor took the plug-in off that loop and froze the other editors
# (no painting, input held back until an editor opened again). Detaching now drops one entry.
#
# On X11 the view is a window embedded in the host's, and every mouse press in it took the
# keyboard focus from the host twice over: the wrapper's component brought itself to the front
# on a click, and the framework's press handling made every window it presses in active. After
# touching a knob the host then saw no key at all (Space for its transport, its shortcuts). Presses
# in an embedded window, and in a menu of a process that has one, now leave the focus where it is;
# a text field still takes it when clicked. As a press no longer makes the plug-in's process
# active, the process counts as in the foreground while the keyboard focus is inside a window that
# holds one of its windows (the framework decides that on Windows only), so menus, tooltips and
# call-outs are not dismissed the moment they open.
#
# X hands a key to the window under the pointer when that window lies inside the focus window, so
# in a host that keeps the keyboard focus on its own top-level window every key pressed over the
# plug-in's view went to the view and was dropped there. An embedded window now listens for keys
# only while the focus is inside it (or its embedder forwarded the focus to it); other keys go on
# to the host's window. And when the focus comes into a window where a component has already taken
# it (a text field opened by a click), the framework no longer gives it to the component focused
# before the window last lost the focus (a control that Tab had reached would take the typing).
#
# The framework's files are not changed: the wrapper source, the buffer mapper header it
# includes and the window module's X11 code are copied into the build tree, patched there with
# Vst3WrapperGuard.patch (made against the Debian JUCE 7.0.5 sources, line ends normalised to
# LF), and the copies replace the originals as the wrapper target's and the window module's
# sources (the window module is copied whole: its unit file includes its parts by relative
# path). Configuration stops when the patch does not apply, so a different framework version is
# noticed rather than built unguarded.
include_guard(GLOBAL)

find_program(MERIDAN_PATCH_PROGRAM patch REQUIRED)

set(_guard_patch "${CMAKE_CURRENT_LIST_DIR}/Vst3WrapperGuard.patch")
set(_guard_root "${CMAKE_BINARY_DIR}/vst3-wrapper-guard")
get_target_property(_guard_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_guard_client "${_guard_modules}/juce_audio_plugin_client")

set(_guard_files
    "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
    "juce_audio_processors/format_types/juce_VST3Common.h"
    "juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp"
    "juce_gui_basics/juce_gui_basics.cpp")

file(REMOVE_RECURSE "${_guard_root}")

# The wrapper's unit file and the helpers it includes by relative path come along unchanged, and
# so does the window module around its patched file.
file(COPY "${_guard_client}/juce_audio_plugin_client_VST3.cpp" DESTINATION "${_guard_root}/juce_audio_plugin_client")
file(COPY "${_guard_client}/utility" DESTINATION "${_guard_root}/juce_audio_plugin_client")
file(COPY "${_guard_modules}/juce_gui_basics" DESTINATION "${_guard_root}")

foreach(_file IN LISTS _guard_files)
    file(READ "${_guard_modules}/${_file}" _text)
    string(REPLACE "\r\n" "\n" _text "${_text}")
    file(WRITE "${_guard_root}/${_file}" "${_text}")
endforeach()

execute_process(
    COMMAND "${MERIDAN_PATCH_PROGRAM}" -p1 --forward --batch --silent -i "${_guard_patch}"
    WORKING_DIRECTORY "${_guard_root}"
    RESULT_VARIABLE _guard_result
    OUTPUT_VARIABLE _guard_output
    ERROR_VARIABLE _guard_output)

if(NOT _guard_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper guard does not apply to the JUCE sources in ${_guard_modules}:\n${_guard_output}")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_guard_patch}")

# The wrapper target lists every plug-in client unit; only the VST3 one is replaced.
get_target_property(_guard_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _guard_sources REPLACE ".*/juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$"
     "${_guard_root}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_guard_sources}")

# The window module is compiled once, into the framework libraries (cmake/FrameworkLibrary.cmake),
# from its unit file; the copy's unit file takes its place.
get_target_property(_guard_sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM _guard_sources REPLACE ".*/juce_gui_basics/juce_gui_basics\\.cpp$"
     "${_guard_root}/juce_gui_basics/juce_gui_basics.cpp")
set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES "${_guard_sources}")
