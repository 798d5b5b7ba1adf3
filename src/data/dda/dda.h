#pragma once
// DDA: reflected data objects. Every engine object that is configured from data, saved, copied,
// compared, shown in the property editor or driven by scripts derives from DDA::eServer and
// declares its properties, groups and functions in one property function (data/dda/server.h).
// Requests (get, set, read or write block text, collect or apply values, call a function, edit a
// container) run that function on the calling thread with that thread's contexts; nothing takes a
// lock, and two threads must not run requests on one object while either writes its fields.
//
//     data/dda/parameter_path.h   property paths ("limits/min")
//     data/dda/attributes.h       the attributes record, name lists, named list providers
//     data/dda/value.h            DDA::eValue, the typed value holder
//     data/dda/type_registry.h    value types and their text forms, type checks
//     data/dda/scope.h            requests, contexts, property and group matching, get and set
//     data/dda/server.h           DDA::eServer, block text reading and writing
//     data/dda/accessors.h        the typed accessors and their declaring forms
//     data/dda/browse.h           collect and apply values, setting any property from text
//     data/dda/container.h        reflected containers
//     data/dda/function.h         callable functions and function objects
//     data/dda/parameter.h        reflected parameters and enumeration tables
//     data/dda/folder.h           hand-serialised properties and group values
//     data/dda/string_list.h      the list-of-strings value type
//     data/dda/vector_folder_serializer.h   containers kept as folders of element files

#include "data/dda/accessors.h"
#include "data/dda/attributes.h"
#include "data/dda/browse.h"
#include "data/dda/container.h"
#include "data/dda/folder.h"
#include "data/dda/function.h"
#include "data/dda/function_kinds.h"
#include "data/dda/parameter.h"
#include "data/dda/parameter_path.h"
#include "data/dda/scope.h"
#include "data/dda/server.h"
#include "data/dda/string_list.h"
#include "data/dda/type_registry.h"
#include "data/dda/value.h"
#include "data/dda/vector_folder_serializer.h"
