# The include and "Depends on" checks of check-layers.sh (see there for the rules).
#   awk -v src=ROOT -v layerlist=core,datatypes,... -v progspec="kvinit:core,io;..." \
#       -v listfile=FILES -f check-layers-includes.awk
# FILES lists the source files, one path a line, each under ROOT. Prints one line per fault and
# exits 1 when there is one.

function top(rel, parts) {
  split(rel, parts, "/")
  return parts[1]
}

function second(rel, parts) {
  split(rel, parts, "/")
  return parts[2]
}

function basename(path, n, parts) {
  n = split(path, parts, "/")
  return parts[n]
}

function is_private(path, name) {
  name = basename(path)
  return name ~ /_(impl|lib)\.h$/
}

function fault(text) {
  print text
  faults++
}

# Whether the folder name appears as a word of the text.
function names(text, folder) {
  return (" " text " ") ~ ("[^A-Za-z0-9_]" folder "[^A-Za-z0-9_]")
}

# Reads one file: checks its includes, remembers the folders it includes (for the module's
# "Depends on" check) and, for a public header of a layer, that line's text.
function scan(path, rel, kind, own, idx, allowed, line, n, header, folder, tidx, in_head,
              text, seen) {
  rel = substr(path, length(src) + 2)
  own = top(rel)
  kind = ""
  if (own in layer) {
    kind = "layer"
    idx = layer[own]
  } else if (own == "tests") {
    kind = (second(rel) in layer) ? "test" : "shared"
    own = second(rel)
  } else if (own == "bench") {
    kind = "shared"
  } else if (own in program) {
    kind = "program"
    allowed = program[own]
  } else {
    return
  }
  public_header = (kind == "layer" && rel ~ /\.h$/ && !is_private(rel))
  in_head = 1
  text = ""
  seen = 0
  n = 0
  while ((getline line < path) > 0) {
    n++
    if (in_head) {
      if (line ~ /^[ \t]*\/\//) {
        if (seen) {
          sub(/^[ \t]*\/\/[ \t]*/, "", line)
          text = text " " line
        } else if (line ~ /Depends on/) {
          seen = 1
          text = substr(line, index(line, "Depends on"))
        }
        continue
      }
      in_head = 0
    }
    if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
    header = line
    sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", header)
    sub(/".*$/, "", header)
    if (header !~ /\//) continue  # beside the file itself
    folder = top(header)
    if (kind == "layer") {
      if (!(folder in layer)) {
        if (folder != own) {
          fault(rel ":" n ": includes " header ", which belongs to no layer (" rel " is in layer " own ")")
        }
        continue
      }
      tidx = layer[folder]
      if (tidx > idx) {
        fault(rel ":" n ": includes " header " of layer " folder ", above its own layer " own)
      } else if (is_private(header) && folder != own) {
        fault(rel ":" n ": includes the private header " header " of layer " folder " from layer " own)
      }
      if (folder != own) {
        key = rel SUBSEP folder
        if (!(key in uses)) uses[key] = n ": includes " header
      }
    } else if (kind == "test") {
      if ((folder in layer) && is_private(header) && folder != own) {
        fault(rel ":" n ": includes the private header " header " of layer " folder " from a test of layer " own)
      }
    } else if (kind == "program") {
      if (folder != own && !((own SUBSEP folder) in programUses)) {
        fault(rel ":" n ": includes " header " of layer " folder "; program " own " uses only " allowed)
      } else if (is_private(header) && folder != own) {
        fault(rel ":" n ": includes the private header " header " of layer " folder " from program " own)
      }
    }
  }
  close(path)
  if (public_header) {
    headers[rel] = 1
    if (seen) dependsOn[rel] = text
  }
}

BEGIN {
  nl = split(layerlist, names_, ",")
  for (i = 1; i <= nl; i++) layer[names_[i]] = i
  np = split(progspec, specs, ";")
  for (i = 1; i <= np; i++) {
    if (specs[i] == "") continue
    split(specs[i], kv, ":")
    program[kv[1]] = kv[2]
    nu = split(kv[2], used, ",")
    for (j = 1; j <= nu; j++) programUses[kv[1], used[j]] = 1
  }
  faults = 0
  while ((getline file < listfile) > 0) scan(file)
  close(listfile)
  for (h in headers) {
    if (!(h in dependsOn)) {
      fault(h ": its opening comment has no \"Depends on\" line")
      continue
    }
    text = dependsOn[h]
    if (text ~ /every layer/) continue
    own = top(h)
    module_cpp = substr(h, 1, length(h) - 2) ".cpp"
    for (key in uses) {
      split(key, parts, SUBSEP)
      if (parts[1] != h && parts[1] != module_cpp) continue
      folder = parts[2]
      if (names(text, folder)) continue
      if (((h SUBSEP folder) in reported)) continue
      reported[h, folder] = 1
      fault(h ": its \"Depends on\" line names no " folder " (layer " folder "), yet " parts[1] ":" uses[key])
    }
  }
  exit faults > 0 ? 1 : 0
}
