<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Manager - %%product%%</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Site manager</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%mlogin%%
<form method="post" action="%%action%%?cmd=domanage" id="mloginform">
<input type="hidden" name="mlogin" value="1">
<label for="pass">Manager password</label>
<input type="password" id="pass" name="pass" autocomplete="current-password">
<button type="submit" id="msignin">Sign in</button>
</form>
%%else%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<table id="mstats">
<tr><td>User files visited</td><td id="nmatches">%%nmatches%%</td></tr>
<tr><td>Lines changed</td><td id="nmodified">%%nmodified%%</td></tr>
<tr><td>Lines added</td><td id="nadded">%%nadded%%</td></tr>
<tr><td>Users on the site</td><td id="nusers">%%nusers%%</td></tr>
<tr><td>Messages served</td><td id="msgs_served">%%msgs_served%%</td></tr>
<tr><td>Disk use</td><td id="msgs_diskuse">%%msgs_diskuse%%</td></tr>
<tr><td>Last purge</td><td id="last_purge">%%last_purge%%</td></tr>
</table>
<form method="post" action="%%action%%?cmd=domanage" id="managerform">
<input type="hidden" name="mkey" value="%%mkey%%">
<input type="hidden" name="tcode" value="%%tcode%%">
<label for="uwild">Users (wildcard)</label>
<input type="text" id="uwild" name="uwild" value="%%uwild%%">
<label for="uset">Setting to change</label>
<input type="text" id="uset" name="uset" value="%%uset%%">
<label for="uval">New value (empty removes it)</label>
<input type="text" id="uval" name="uval" value="%%uval%%">
<label class="check"><input type="checkbox" id="uadd" name="uadd"%%ifequal%%uadd%%checked%% checked%%endif%%> Add it where a user has none</label>
<label class="check"><input type="checkbox" id="ub_only" name="ub_only"%%ifequal%%ub_only%%checked%% checked%%endif%%> Only where it is blank</label>
<label class="check"><input type="checkbox" id="upurge" name="upurge"%%ifequal%%upurge%%checked%% checked%%endif%%> Purge idle sessions afterwards</label>
<label for="ukill_days">During a purge, delete accounts unused for more days than (0: never)</label>
<input type="text" id="ukill_days" name="ukill_days" value="%%ukill_days%%">
<button type="submit" id="mupdate" name="mcmd" value="update">Run</button>
<label for="dwild">Delete accounts (wildcard, or @list)</label>
<input type="text" id="dwild" name="dwild" value="">
<button type="submit" id="mdelete" name="mcmd" value="delete accounts">Delete accounts</button>
</form>
<p><a id="mshowini" href="%%action%%?cmd=showini&amp;mkey=%%mkey%%">Settings</a> <a id="mtest" href="%%action%%?cmd=test&amp;mkey=%%mkey%%">Test the installation</a></p>
%%endif%%
<p class="foot">%%product%%</p>
</main>
</body>
</html>
