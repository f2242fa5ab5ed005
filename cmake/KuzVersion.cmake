# The version both programs print and the package carries. A build of the tagged release
# (tag v<project version> on the checked-out commit) is the project version itself; any other
# build from git gets a version that sorts after it in Debian's order, from the commit it was
# built from: 1.7.0+git20261213.d2e393f (the commit's date, then its short hash). A build
# outside git (a source tarball) is the project version.
#
# Sets KUZ_VERSION, and KUZ_RELEASE_DATE (YYYY-MM-DD) for the manual pages: SOURCE_DATE_EPOCH
# when set (reproducible builds), else the commit's date, else today.
function(kuz_find_version)
    set(version ${PROJECT_VERSION})
    set(commit_date "")
    find_package(Git QUIET)
    if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd.%h --date=format:%Y%m%d
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE described
            OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE status
            ERROR_QUIET)
        if(status EQUAL 0 AND described MATCHES "^([0-9]+)\\.([0-9a-f]+)$")
            set(commit_date ${CMAKE_MATCH_1})
            execute_process(
                COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE tags
                OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
            string(REPLACE "\n" ";" tags "${tags}")
            if(NOT "v${PROJECT_VERSION}" IN_LIST tags)
                set(version "${PROJECT_VERSION}+git${described}")
            endif()
        endif()
        # Configure again when the checked-out commit changes, so the version follows it: HEAD,
        # the packed refs, and the branch HEAD names, if any.
        execute_process(
            COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE branch
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
        foreach(ref HEAD packed-refs ${branch})
            execute_process(
                COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path ${ref}
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE path
                OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
            if(path AND EXISTS ${path})
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                             ${path})
            endif()
        endforeach()
    endif()

    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        string(TIMESTAMP release_date "%Y-%m-%d" UTC)
    elseif(commit_date)
        string(REGEX REPLACE "^(....)(..)(..)$" "\\1-\\2-\\3" release_date ${commit_date})
    else()
        string(TIMESTAMP release_date "%Y-%m-%d" UTC)
    endif()

    set(KUZ_VERSION ${version} PARENT_SCOPE)
    set(KUZ_RELEASE_DATE ${release_date} PARENT_SCOPE)
endfunction()
