-- The active contracts of one employee: the employee rule of an assignment and the location-permission
-- check of the assignment screen (which runs at every company change) ask for them by company, employee
-- and active flag. Without this index the engine took the index of the company's active contracts and
-- walked every one of them, tens of milliseconds on a company of 100,000 employees.
CREATE INDEX IX_NM_CONTR_EMPL ON NM_CONTR (COD_EMPR, COD_EMPL, IND_ACTI);
