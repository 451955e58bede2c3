-- Which user may use which program, and how a workstation starts each program.

-- Programs each user may log in to. A user without a row for a program is refused at login, whatever
-- the user's type and permission letters say; the letters then shape what the program lets the user do.
CREATE TABLE GN_UPROG (
    ACT_USUA VARCHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA VARCHAR(1),
    COD_USUA VARCHAR(8) NOT NULL,
    COD_PROG VARCHAR(30) NOT NULL,
    PRIMARY KEY (COD_USUA, COD_PROG)
);

-- The entry a workstation uses to start a program from a field caption: a command line (program path,
-- a blank, arguments) or a web address. It must not hold a comma, because entries travel as one
-- comma-separated list.
ALTER TABLE GN_PROGR ADD COLUMN RUT_PROG VARCHAR(250);
