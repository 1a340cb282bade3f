# One configuration target that every Mirelant target links: language level,
# strict warnings and the Qt defines we hold our own code to.
add_library(mirelant_common_config INTERFACE)
target_compile_features(mirelant_common_config INTERFACE cxx_std_20)
target_compile_definitions(mirelant_common_config INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_STRICT_ITERATORS
    QT_DISABLE_DEPRECATED_BEFORE=0x060400
    MIRELANT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    MIRELANT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    MIRELANT_VERSION_PATCH=${PROJECT_VERSION_PATCH}
)
target_compile_options(mirelant_common_config INTERFACE
    -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual
)

# The test build (scripts/test) turns every warning into an error, so none creeps in.
option(MIRELANT_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(MIRELANT_WARNINGS_AS_ERRORS)
    target_compile_options(mirelant_common_config INTERFACE -Werror)
endif()

# The sanitizer build (scripts/test --sanitize) instruments everything built here,
# the helper tools included, for memory errors and undefined behaviour. Undefined
# behaviour stops the program instead of printing and carrying on, so a test fails.
option(MIRELANT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(MIRELANT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
