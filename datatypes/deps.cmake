# Typed records are written as CSV lines through libcsv.
target_link_libraries(zq_datatypes PUBLIC zq::csv)
