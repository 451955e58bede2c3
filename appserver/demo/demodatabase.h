#pragma once

#include "appserver/security/credentials.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

namespace quorva::appserver {
class Database;
class DbConnection;
} // namespace quorva::appserver

namespace quorva::appserver::demo {

struct DemoOptions
{
    static constexpr int minimumEmployees = 100;
    static constexpr int maximumEmployees = 1'000'000;

    int employees = 300; // across both companies
    // Assignments across both companies: 0 keeps the organisation's own (a few per head post); more
    // adds a closed history of earlier covers up to that number.
    int assignments = 0;
    static constexpr int maximumAssignments = 10'000'000;
    quint64 seed = 1;
    // The credential of the demo users. Empty: QUORVA_DEMO_CREDENTIAL, and when that is empty too, one
    // random credential per user, written to credentialFile.
    QString credential;
    // Where generated credentials are written; empty means $QUORVA_HOME/demo-credentials.
    QString credentialFile;
    // The day the demo is "today": running assignments, calendars and ages are placed around it.
    // Invalid means the workstation's date.
    QDate today;
    // Cost of the credential hashes. Tests lower it; the demo keeps what real users get.
    CredentialStrength strength = CredentialStrength::interactive();
    // The workflow service's address written to GN_WEBSE for each company (kind "W"); empty writes none.
    // scripts/demo starts the reference service at this address.
    QString workflowAddress = QStringLiteral("http://127.0.0.1:8212/WSWF/Service.asmx");
    // Where the acts of the workflow are read (GN_WEBSE kind "A"); the reference service serves them too.
    QString documentAddress = QStringLiteral("http://127.0.0.1:8212/Documentos/Actos/");
};

struct DemoSummary
{
    QMap<QString, qint64> rows; // rows written per table
    QStringList users;          // the demo users, in the order created
    bool credentialsGenerated = false;
    QString credentialFile; // the file written when they were generated, else empty
};

// Fills an empty, migrated database with a fictional organisation in Spanish: two companies with
// logos, the fixed designation tree "BI" of three levels in each, employees with active and inactive
// career contracts in both salary regimes, posts, levels, salaries, head posts with plan positions,
// designated heads, absences, the payroll variables and parameters, working-day calendars for the
// current and the next year, the company parameter "Q0000017", the programs of the assignment
// screen's lookups, reasons, roles with their job profiles, one workflow flow (processes, transitions
// with their states, field locks, validations and their rules) with the workflow service's address,
// assignments in every state and kind, and the users DEMO, DIGITA and AUDITOR.
//
// Everything is written in one transaction: on any failure nothing stays. The same seed, number of
// employees and day give the same rows, value for value. Credentials are stored only as argon2id
// hashes; when they were generated, the credentials file is written (mode 0600) before the transaction
// commits and removed again should the commit fail.
//
// Throws quorva::Exception for options out of range or a database that already holds companies, and
// DbError when the database refuses a row.
DemoSummary seedDemo(DbConnection &connection, const DemoOptions &options = {});
// The same on a connection taken from the database's pool.
DemoSummary seedDemo(Database &database, const DemoOptions &options = {});

} // namespace quorva::appserver::demo
