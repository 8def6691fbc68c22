# Start-up locality. Every function and variable sits in its own input section,
# and the programs' link places what an empty program runs and touches side by side
# (cmake/startup-order.ld, written by tools/startup_order): a start then
# touches a few dozen pages of code instead of a page or two per function
# spread over the whole text. The sanitizer builds keep the plain layout.
option(QF_STARTUP_ORDER "Place the functions a start runs together" ON)
if(QF_STARTUP_ORDER AND NOT QF_SANITIZE AND NOT QF_SANITIZE_THREAD)
  add_compile_options(-ffunction-sections -fdata-sections)
  set(QF_STARTUP_ORDER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/startup-order.ld)
endif()

# Gives a program's link the start-up order, when it is on.
function(qf_startup_order target)
  if(QF_STARTUP_ORDER_SCRIPT)
    target_link_options(${target} INTERFACE -Wl,-T,${QF_STARTUP_ORDER_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${QF_STARTUP_ORDER_SCRIPT})
  endif()
endfunction()
