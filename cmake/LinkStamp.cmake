# Run just before a program is linked (see kolvarn_link_areas): writes the minute of the link into
# a one-line object that the link takes in. Only programs that are linked again get a new minute;
# nothing is compiled again for it.
#   cmake -DSTAMP=<object> -DCOMPILER=<C compiler> -P LinkStamp.cmake
string(TIMESTAMP now "%Y.%m.%d %H:%M" UTC)
file(WRITE "${STAMP}.c" "const char kolvarn_link_time[] = \"${now}\";\n")
execute_process(COMMAND "${COMPILER}" -c "${STAMP}.c" -o "${STAMP}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not compile the link stamp ${STAMP}.c")
endif()
