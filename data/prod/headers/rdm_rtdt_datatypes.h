// Record types of the redemption side (tickets, credits and their audits).
//
// Read last: may use every type of the other headers. The redemption types join it as the
// operator services are built.
