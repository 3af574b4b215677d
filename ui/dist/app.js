(()=>{var w,ue,en,W,It,dt,pe,ut,fe,Ot,Lt,on,tt=Symbol.for("pv"),_t={},mt=[],nn=/^m(i|n|o|s|text|space)$/,de=Array.isArray,Ut=mt.slice,z=Object.assign;function q(t){t&&t.parentNode&&t.remove()}function _e(t,e,o){var n,s,r,a={},i=arguments.length;for(r in e)r=="key"?n=e[r]:r=="ref"&&typeof t!="function"?s=e[r]:a[r]=e[r];return i>2&&(a.children=i>3?Ut.call(arguments,2):o),X(t,a,n,s,null)}function X(t,e,o,n,s){var r={type:t,props:e,key:o,ref:n,__k:null,__:null,__b:0,__e:null,__c:null,constructor:tt,__v:s||++ue,__i:-1,__u:0};return!s&&w.vnode&&w.vnode(r),r}function ht(t){return t.children}function pt(t,e){this.props=t,this.context=e,this.__g=0}function V(t,e){if(e!=null){for(var o;e<t.__k.length;e++)if((o=t.__k[e])&&o.__e)return o.__e;if(typeof t.type!="function"||t.props.__P)return null}return t.__&&V(t.__,t.__i+1)}function ce(t){(8&t.__g||(t.__g|=8,W.push(t),dt++))&&It==w.debounceRendering||((It=w.debounceRendering)||queueMicrotask)(me)}function me(){try{for(var t,e,o,n,s,r,a,i=1;W.length;)if(w.__k&&w.__k(),W.length>i&&W.sort(pe),t=W.shift(),i=W.length,t&&8&t.__g&&(s=t.__P)&&(n=(e=t.__v).__e,r=[],a=[],(o=z({constructor:tt},e)).__v=e.__v+1,w.vnode&&w.vnode(o),Ht(s,o,e,t.__n,s.namespaceURI,32&e.__u?[n]:null,r,n||V(e),32&e.__u,a),o.__v=e.__v,o.__.__k[o.__i]=o,$e(r,o,a),e.__=e.__e=null,o.__e!=n))for(;(o=o.__)&&o.__c&&!o.props.__P;)o.__e=null,o.__k.some(function(c){return c&&(o.__e=c.__e)})}finally{(dt=W.length)&&(It||queueMicrotask)(me)}}function he(t,e,o,n,s,r,a,i,c,p,u){var f,d,l,h,x,$,T,g=n.__k||mt;for(de(e)||(e=[e]),c=rn(o,e,g,c,$=e.length),f=0;f<$;f++)(l=o.__k[f])!=null&&(d=~l.__i&&g[l.__i]||_t,l.__i=f,T=Ht(t,l,d,s,r,a,i,c,p,u),h=l.__e,(d.ref!=l.ref||8&d.__u)&&(d.ref&&jt(d.ref,null,l,d),l.ref&&u.push(l.ref,l.__c||h,l)),x=x||h,!(4&l.__u)||l.__v&&c&&c==d.__e&&typeof l.type=="function"?typeof l.type=="function"&&T!==void 0?c=T:h&&(c=h.nextSibling):c=ge(l,c,t,!d.__v),d.__&&(d.__=d.__e=null),l.__u&=-21);return o.__e=x,c}function rn(t,e,o,n,s){var r,a,i,c,p,u,f,d,l,h=o.length,x=h,$=0,T=0,g=t.__k=Array(s);for(r=0;r<s;r++)(a=e[r])!=null&&typeof a!="boolean"&&typeof a!="function"?(typeof a!="object"||a.constructor===String?a=g[r]=X(null,a):de(a)?a=g[r]=X(ht,{children:a}):a.constructor===tt&&a.__b?a=g[r]=X(a.type,a.props,a.key,a.ref,a.__v):g[r]=a,c=r+$,a.__=t,a.__b=t.__b+1,i=null,~(p=a.__i=sn(a,o,c,x))&&(x--,(i=o[p])&&(i.__u|=2)),i&&i.__v?(a.__u|=16,p==c-1?$--:p==c+1?$++:p!=c&&(p>c?$--:$++,T=1)):(~p||(s>h?$--:s<h&&$++),typeof a.type!="function"&&(a.__u|=4))):g[r]=null;if(T){for(u=[],f=[],r=0;r<s;r++)if((a=g[r])&&16&a.__u){for($=0,d=u.length;$<d;)u[l=$+d>>1]<a.__i?$=l+1:d=l;u[$]=a.__i,f[r]=$+1}for($=u.length;r--;)f[r]&&(f[r]==$?$--:g[r].__u|=4)}if(x)for(r=0;r<h;r++)!(i=o[r])||2&i.__u||(i.__e==n&&(n=V(i)),Ft(i,i));return n}function ge(t,e,o,n){var s,r,a,i,c;if(typeof t.type=="function"){if(t.props.__P)return e;if(s=t.__k)for(r=0;r<s.length;r++)(a=s[r])&&(a.__=t,e=ge(a,e,o,!1));return e}for(e&&!e.parentNode&&(e=V(t))&&!e.parentNode&&(e=null),i=t.__e,c=e;c&&c.nodeType==8;)c=c.nextSibling;for(i!=c&&(!n&&o.moveBefore&&i.parentNode?o.moveBefore(i,e):o.insertBefore(i,e||null)),e=i;(e=e&&e.nextSibling)&&e.nodeType==8&&!e.data.startsWith("$s"););return e}function sn(t,e,o,n){var s,r=t.key,a=t.type,i=e[o],c=i&&!(2&i.__u);if(i===null&&r==null||c&&r==i.key&&a==i.type)return o;if(n>(c?1:0)){for(s=o-1;s>=0;s--)if((i=e[s])&&!(2&i.__u)&&r==i.key&&a==i.type)return s;for(s=o+1;s<e.length;s++)if((i=e[s])&&!(2&i.__u)&&r==i.key&&a==i.type)return s}return-1}function le(t,e,o){o==null&&(o=""),e[0]=="-"?t.setProperty(e,o):t[e]=o}function lt(t,e,o,n,s){var r,a;if(e=="style")if(typeof o=="string")t.style.cssText=o;else{if(typeof n=="string"&&(t.style.cssText=n=""),n)for(e in n)o&&e in o||le(t.style,e);if(o)for(e in o)n&&o[e]===n[e]||le(t.style,e,o[e])}else if(e[0]=="o"&&e[1]=="n")typeof o!="function"&&(o=null),(t.__e||(t.__e={}))[e]=o,o&&typeof n=="function"||(a=Lt[e]||(Lt[e]=an(e)),(t.__a||(t.__a={}))[e]=Ot,r=e!=(e=e.replace(fe,"$1")),(e=e.slice(2))[0]<"a"&&(e=e.toLowerCase()),o?t.addEventListener(e,a,r):t.removeEventListener(e,a,r));else{if(s=="http://www.w3.org/2000/svg")e=e.replace(/xlink(H|:h)/,"h").replace(/sName$/,"s");else if(e!="width"&&e!="height"&&e!="href"&&e!="list"&&e!="form"&&e!="tabIndex"&&e!="download"&&e!="rowSpan"&&e!="colSpan"&&e!="role"&&e!="popover"&&e in t)try{return void(t[e]=o??"")}catch{}if(typeof o=="function")return;o==null||o===!1&&e[4]!="-"?t.removeAttribute(e):t.setAttribute(e,e=="popover"&&o==1?"":o)}}function an(t){return function(e){var o=this.__e;if(o){if(o=o[t],e[ut]==null)e[ut]=Ot++;else if(e[ut]<this.__a[t])return;return o(w.event?w.event(e):e)}}}function Ht(t,e,o,n,s,r,a,i,c,p){var u,f,d,l,h,x,$,T,g,S,v,F,Y,K,L,B,b,m,y=e.type;if(e.constructor!==tt)return null;128&o.__u&&(c=32&o.__u,u=o.__c.__z)&&(e.__u|=c,f=r=[],u.nodeType==8?i=ft(u,r):r.push(u),i=r[0]||i),(u=w.__b)&&u(e);t:if(typeof y=="function"){d=a.length;try{if(T=e.props,g=(u=y.prototype)&&u.render,S=(u=y.contextType)&&n[u.__c],v=u?S?S.props.value:u.__:n,(l=o.__c)?(e.__c=l,2&l.__g&&(l.__g|=1)):(g?e.__c=l=new y(T,v):(e.__c=l=new pt(T,v),l.constructor=y,l.render=ln),S&&S.sub(l),l.state||(l.state={}),l.__n=n,l.__g|=8,l.__h=[],l.__k=[]),g&&(l.__s||(l.__s=l.state),y.getDerivedStateFromProps&&(l.__s==l.state&&(l.__s=z({},l.__s)),z(l.__s,y.getDerivedStateFromProps(T,l.__s)))),h=l.props,x=l.state,l.__v=e,o.__c){if(T!==h&&g&&!y.getDerivedStateFromProps&&l.componentWillReceiveProps&&l.componentWillReceiveProps(T,v),e.__v==o.__v&&!(8&l.__g)||!(4&l.__g)&&l.shouldComponentUpdate&&l.shouldComponentUpdate(T,l.__s,v)===!1){e.__v!=o.__v&&(l.props=T,l.state=l.__s,l.__g&=-9),e.__e=o.__e,e.__k=o.__k,e.__k.some(function(k){k&&(k.__=e)}),mt.push.apply(l.__h,l.__k),l.__k=[],l.__h.length&&a.push(l),i=V(o);break t}l.componentWillUpdate&&l.componentWillUpdate(T,l.__s,v),g&&l.componentDidUpdate&&l.__h.push(function(){l.componentDidUpdate(h,x,$)})}else g&&!y.getDerivedStateFromProps&&l.componentWillMount&&l.componentWillMount(),g&&l.componentDidMount&&l.__h.push(l.componentDidMount);l.context=v,l.props=T,l.__P=t,l.__g&=-5,F=w.__r,Y=g?1:25;do l.__g&=-9,F&&F(e),u=l.render(l.props,l.state=l.__s,l.context);while(8&l.__g&&--Y);g&&(mt.push.apply(l.__h,l.__k),l.__k=[]),l.state=l.__s,l.getChildContext&&(n=z({},n,l.getChildContext())),g&&o.__c&&l.getSnapshotBeforeUpdate&&($=l.getSnapshotBeforeUpdate(h,x)),K=u&&u.type===ht&&u.key==null?u.props.children:u,T.__P&&(u=i,s=(t=T.__P).namespaceURI,c=r=null,o.props&&o.props.__P!=t&&(o.__k.some(function(k){k&&Ft(k,k)}),o.__k=null),i=o.__k&&V(o,0)),i=he(t,K,e,o,n,s,r,a,i,c,p),T.__P&&(e.__e=null,i=u),e.__u&=-161,f&&f.some(q),l.__h.length&&a.push(l),1&l.__g&&(l.__g&=-4)}catch(k){if(a.length=d,e.__v=null,c||r)if(k&&k.then){if(e.__u|=128|c,r){for(~(b=r.indexOf(i||void 0))||(b=r.length);(m=r[b-1])&&m.nodeType==8;)b--;for(;b<r.length;b++)if(m=r[b])if(r[b]=null,L){if(m==B)break}else{if(m.nodeType!=8)break;m.data.startsWith("$s")&&(B=ft(L=m))}}if(!L){for(;i&&i.nodeType==8&&i.nextSibling;)i=i.nextSibling;L=i}(u=ft(L=e.__c.__z||(e.__c.__z=L)))?(e.__e=L,i=u):e.__e=i,i=i&&i.nextSibling}else r&&r.some(q);else e.__e=o.__e;e.__k||(e.__k=o.__k||[]),e.__k.some(function(ct){ct&&(ct.__=e)}),k&&k.then||ye(e),(u=o.__c)&&u.__v!=e&&((e.__c=u).__v=e),w.__e(k,e,o)}}else i=e.__e=cn(o.__e,e,o,n,s,r,a,c,p,t);return(u=w.diffed)&&u(e),i}function ft(t,e){if(t&&t.nodeType==8&&t.data.startsWith("$s"))for(var o=1;t=t.nextSibling;){if(t.nodeType==8){if(t.data.startsWith("$s"))o++;else if(t.data.startsWith("/$s")&&!--o)return t}e&&e.push(t)}}function ye(t){t&&(t.__c&&(t.__c.__g|=4),t.__k&&t.__k.some(ye))}function $e(t,e,o){for(var n=0;n<o.length;)jt(o[n++],o[n++],o[n++]);w.__c&&w.__c(e,t),t.some(function(s){try{t=s.__h,s.__h=[],t.some(function(r){r.call(s)})}catch(r){w.__e(r,s.__v)}})}function cn(t,e,o,n,s,r,a,i,c,p){var u,f,d,l,h,x,$,T,g=o.props||_t,S=e.props,v=e.type;if(v=="svg"?s="http://www.w3.org/2000/svg":v=="math"?s="http://www.w3.org/1998/Math/MathML":s||(s="http://www.w3.org/1999/xhtml"),r){for(u=0;u<r.length;u++)if((h=r[u])&&(v?h.localName==v:h.nodeType==3)){t=h,r[u]=null;break}}if(!t){if(T=p.ownerDocument||document,!v)return T.createTextNode(S);t=T.createElementNS(s,v,S.is?S:p),i&&(w.__m&&w.__m(e,r),i=!1),r=null}if(v){if(p=v=="template"&&t.content||t,r=v=="textarea"&&S.defaultValue!=null?null:r&&Ut.call(p.childNodes),!i&&r)for(g={},u=0;u<t.attributes.length;u++)g[(h=t.attributes[u]).name]=h.value;for(u in g)h=g[u],u=="dangerouslySetInnerHTML"?d=h:u=="children"||u in S||u=="value"&&"defaultValue"in S||u=="checked"&&"defaultChecked"in S||lt(t,u,null,h,s);for(u in S)h=S[u],u=="children"?l=h:u=="dangerouslySetInnerHTML"?f=h:u=="value"?x=h:u=="checked"?$=h:i&&typeof h!="function"||g[u]===h||lt(t,u,h,g[u],s);f?(i||d&&(f.__html==d.__html||f.__html==t.innerHTML)||(t.innerHTML=f.__html),e.__k=[]):(d&&(t.textContent=""),(v=="foreignObject"||s=="http://www.w3.org/1998/Math/MathML"&&nn.test(v))&&(s="http://www.w3.org/1999/xhtml"),he(p,l,e,o,n,s,r,a,r?r[0]:o.__k&&V(o,0),i,c),r&&r.some(q)),i&&v!="textarea"||(u="value",v=="progress"&&x==null?t.removeAttribute(u):x==null||x===t[u]&&(v!="progress"||x)||lt(t,u,x,g[u],s),u="checked",$!=null&&$!=t[u]&&lt(t,u,$,g[u],s))}else g===S||i&&t.data==S||(t.data=S);return t}function jt(t,e,o,n){try{typeof t=="function"?e?e.__x=t(e)||1:n&&(n=n.__c||n.__e)&&(e=n.__x)&&(n.__x=null,typeof e=="function"?e():t(null)):t.current=e}catch(s){w.__e(s,o)}}function Ft(t,e,o){var n,s,r,a;if(w.unmount&&w.unmount(t),!(n=t.ref)||n.current&&n.current!=t.__e||jt(n,null,e,t),n=t.__c){if(n.componentWillUnmount)try{n.componentWillUnmount()}catch(i){w.__e(i,e)}n.__P=n.__n=null}if(n=t.__k)for(a=0;a<n.length;a++)n[a]&&Ft(n[a],e,typeof t.type!="function"||o&&!t.props.__P);o||((n=t.__c)&&(n=n.__z)&&(s=ft(n,r=[]))&&(n==t.__e&&r.some(q),q(s),q(n)),q(t.__e)),t.__e=t.__c=t.__=null}function ln(t,e,o){return this.constructor(t,o)}function xe(t,e){var o,n,s,r;w.__&&w.__(t,e),e.nodeType==9&&(e=e.documentElement),n=(o=t&&32&t.__u)?null:e.__k,e.__k=X(ht,{children:[t]}),s=[],r=[],Ht(e,e.__k,n||_t,_t,e.namespaceURI,n?null:e.firstChild?Ut.call(e.childNodes):null,s,n?n.__e:e.firstChild,o,r),$e(s,e.__k,r),e.__k.props.children=null}w={__e:function(t,e,o,n){for(var s,r,a;e=e.__;)if((s=e.__c)&&(e=s.__v)&&!(1&s.__g)){s.__g|=4;try{if((a=(r=s.constructor)&&r.getDerivedStateFromError)&&s.setState(r.getDerivedStateFromError(t)),s.componentDidCatch&&(s.componentDidCatch(t,n||{}),a=1),a&&8&s.__g)return void(s.__g|=2)}catch(i){t=i}}throw dt=0,t}},ue=0,en=function(t){return t!=null&&t.constructor===tt},pt.prototype.setState=function(t,e){var o=this.__s;o&&o!=this.state||(o=this.__s=z({},this.state)),typeof t=="function"&&(t=t(z({},o),this.props)),t&&(z(o,t),this.__v&&(e&&this.__k.push(e),ce(this)))},pt.prototype.forceUpdate=function(t){this.__v&&(this.__g|=4,t&&this.__h.push(t),ce(this))},pt.prototype.render=ht,W=[],dt=0,pe=function(t,e){return t.__v.__b-e.__v.__b},ut=Symbol(),fe=/(PointerCapture)$|Capture$/i,Ot=0,Lt={},on=0;var De,I,be,Bt=Object.is,gt=0,Ee=[],yt=[],A=w,ve=A.__r,ke=A.diffed,Te=A.__c,Se=A.unmount;function $t(t){var e=De++;A.__h&&A.__h(I,e,gt||t),gt=0;var o=I.__H||(I.__H={__:[],__h:[]});return o.__[e]||(o.__[e]={})}function E(t){return gt=1,un(Me,t)}function un(t,e,o){var n,s=$t(2);return s.t=t,s.__c||(s.__=[o?o(e):Me(void 0,e),function(r){var a=(s.__N||s.__)[0],i=s.t(a,r);Bt(a,i)||(s.__N=[i,s.__[1]],s.__c.setState({}))}],s.__c=I,I.__f||(I.__f=!0,I.shouldComponentUpdate=(n=I.shouldComponentUpdate,function(r,a,i){var c=this.__H;if(!c)return!0;var p=!1,u=this.props!=r;if(c.__.some(function(d){d.__N&&(p=!0,Bt(d.__[0],d.__N[0])||(u=!0))}),n){var f=n.call(this,r,a,i);return p?f||u:f}return!p||u}))),s.__}function P(t,e){var o=$t(3);!A.__s&&Gt(o.__H,e)&&(o.__P=!0,o.__=t,o.u=e,I.__H.__h.push(o))}function xt(t,e){var o=$t(4);!A.__s&&Gt(o.__H,e)&&(o.__P=!1,o.__=t,o.u=e,I.__h.push(o))}function O(t){return gt=5,U(function(){return{current:t}},[])}function U(t,e){var o=$t(7);return Gt(o.__H,e)&&(o.__=t(),o.__H=e),o.__}function Re(t){for(var e,o=[],n=function(){try{et(e)}catch(s){t?A.__e(s,{__:(e=e.__P)&&e.__v}):(e.__c=function(){throw s},o.push(e))}};e=yt.shift();)n();yt=o}function pn(){var t;do for(Re(1);t=Ee.shift();){var e=t.__H;if(t.__P&&e)try{e.__h.some(et),e.__h.some(Wt),e.__h=[]}catch(o){e.__h=[],A.__e(o,t.__v)}}while(yt.length)}A.__k=Re,A.__r=function(t){ve&&ve(t);var e=t.__c,o=e.__H;o&&(I==e?e.__h=[]:(o.__h.some(et),o.__h.some(Wt)),o.__h=[],o.__.some(function(n){n.__N&&(n.__=n.__N),n.u=n.__N=void 0})),I=e,De=0},A.diffed=function(t){ke&&ke(t);var e=t.__c;e&&e.__H&&(e.__H.__h.length&&Ce(Ee.push(e)),e.__H.__.some(function(o){o.u&&(o.__H=o.u)})),I=null},A.__c=function(t,e){e.some(function(o){try{o.__h.some(et),o.__h=o.__h.filter(function(n){return!n.__||Wt(n)})}catch(n){o.__h=[function(){throw n}]}}),Te&&Te(t,e)},A.unmount=function(t){Se&&Se(t);var e,o,n=t.__c;n&&n.__H&&(n.__H.__.some(function(s){try{if(s.__P&&s.__c){if(o===void 0){for(o=t.__;o&&(!o.__c||!o.__c.__P);)o=o.__;o=o&&o.__c}s.__P=o,Ce(yt.push(s))}else et(s)}catch(r){e=r}}),n.__H=void 0,e&&A.__e(e,n.__v))};var we=typeof requestAnimationFrame=="function";function fn(t){var e=function(){clearTimeout(o),we&&cancelAnimationFrame(n),setTimeout(t)},o=setTimeout(e,35),n=we&&requestAnimationFrame(e)}function Ce(t){t!=1&&be==A.requestAnimationFrame||((be=A.requestAnimationFrame)||fn)(pn)}function et(t){var e=t.__c;typeof e=="function"&&(t.__c=void 0,e())}function Wt(t){t.__c=t.__()}function Gt(t,e){return!t||t.length!=e.length||e.some(function(o,n){return!Bt(o,t[n])})}function Me(t,e){return typeof e=="function"?e(t):e}var Ae=/^\d{4}-\d{2}-\d{2}$/;function Pe(t){return t?.kind==="settings"?"#settings":t?.kind==="day"&&Ae.test(t.date)?`#day=${t.date}`:""}function Ne(t){let e=String(t??"").replace(/^#/,"");if(e==="settings")return{kind:"settings"};let o=/^day=(.*)$/.exec(e);return o&&Ae.test(o[1])?{kind:"day",date:o[1]}:null}function dn(t){let e=1,o=new Map,n=new Map;function s(i){let c=typeof i=="string"?JSON.parse(i):i;if(!c||typeof c!="object")return;if(typeof c.event=="string"){for(let u of[...n.get(c.event)??[]])try{u(c.payload)}catch(f){console.error(`listener of ${c.event} failed:`,f)}return}let p=o.get(c.id);p&&(o.delete(c.id),c.ok?p.resolve(c.value??null):p.reject(new Error(c.error??`${p.cmd} failed`)))}function r(i,c={},p={}){let u=e++;return new Promise((f,d)=>{o.set(u,{cmd:i,resolve:f,reject:d});let l;try{t.beforeCall?.(i,p),l=t.post(JSON.stringify({id:u,cmd:i,args:c}))}catch(h){l=Promise.reject(h)}Promise.resolve(l).then(h=>{h!=null&&(s(h),o.delete(u)&&d(new Error(`${i}: ${h.error??"no answer"}`)))},h=>{o.delete(u)&&d(new Error(`${i}: ${h?.message??h}`))})})}function a(i,c){n.has(i)||n.set(i,new Set);let p=n.get(i),u=f=>c(f);return p.add(u),()=>p.delete(u)}return t.onMessage?.(s),{call:r,listen:a,receive:s}}function _n(t){let e=t.webkit.messageHandlers.zelk;return{post(o){e.postMessage(o)},onMessage(o){t.__zelk={receive:o}}}}function zt(t){return new URLSearchParams(t).get("view")==="dashboard"?"dashboard":"popover"}function mn(t){let e=new URLSearchParams(t.location.search),o=encodeURIComponent(e.get("token")??""),n=zt(t.location.search);return{beforeCall(s,r={}){if(s!=="show_dashboard"||n==="dashboard")return;let a=t.open("","zelk-dashboard");if(a){try{a.location.href==="about:blank"&&(a.location.href=`/?view=dashboard&token=${o}${Pe(r.target)}`)}catch{}a.focus?.()}},async post(s){let r=await t.fetch(`/bridge?label=${n}&token=${o}`,{method:"POST",headers:{"Content-Type":"application/json"},body:s}),a=await r.text();try{return JSON.parse(a)}catch{throw new Error(`HTTP ${r.status} ${a.slice(0,200)}`.trim())}},onMessage(s){let r=new t.EventSource(`/events?token=${o}`);r.onmessage=a=>{try{s(JSON.parse(a.data))}catch(i){console.error("unreadable event:",a.data,i)}}}}}function hn(t){return t.webkit?.messageHandlers?.zelk?_n(t):mn(t)}var qt=null;function Ie(){return qt||(qt=dn(hn(globalThis.window))),qt}var gn="rollups-updated",Vt="refresh-requested",bt="open-settings",vt="open-day";function Le(t,e){async function o(i,c={}){await t.call("emit",{event:i,payload:c})}function n(){return o(Vt)}function s(){return o(Vt,{prices:!0})}function r(){return o(Vt,{reprice:!0})}function a(i){let c=!0,p=!1,u=t.listen(gn,f=>{c&&(p=!0,i(f))});return e.readCachedSnapshot().then(f=>{!c||p||!f||(p=!0,i(f))},()=>{}),()=>{c=!1,u()}}return{emit:o,requestRefresh:n,requestPriceRefresh:s,requestReprice:r,subscribeSnapshot:a,listen:t.listen}}var Yt=Object.freeze({platform:null,logRoots:{}});function yn(t){let e=typeof t?.platform=="string"?t.platform:null,o={};for(let[n,s]of Object.entries(t?.logRoots??{}))Array.isArray(s)&&(o[n]=s.filter(r=>typeof r=="string"));return{platform:e,logRoots:o}}function Oe(t,e){let o=(r,a,i)=>t.call(r,a,i).then(()=>{}),n=null;async function s(r,a,i){await o("show_dashboard",{},{target:r}),await e.emit(a,i)}return{showDashboard:()=>o("show_dashboard",{}),reconnect:()=>s({kind:"settings"},bt,{}),openDay:r=>s({kind:"day",date:r},vt,{date:r}),openUrl:r=>o("open_url",{url:r}),loginItemIsEnabled:()=>t.call("login_item_is_enabled",{}).then(r=>r===!0),loginItemEnable:()=>o("login_item_enable",{}),loginItemDisable:()=>o("login_item_disable",{}),appConfig(){return n||(n=t.call("app_config",{}).then(yn,()=>(n=null,Yt))),n}}}var Ue="settings.json",He="cache.json",$n="store://change",je=t=>!!t?.exists&&t.value!==null&&t.value!==void 0;function Fe(t){let e=null;function o(){return e||(e=Promise.all([t.call("store_open",{autoSave:!0,name:Ue}),t.call("store_open",{autoSave:!1,name:He})]).then(([p,u])=>({settings:{name:Ue,path:p?.path,resourceId:p?.resourceId},cache:{name:He,path:u?.path,resourceId:u?.resourceId}})),e.catch(()=>{e=null})),e}async function n(){let{settings:p}=await o(),u=await t.call("store_get",{key:"theme",name:p.name});return je(u)?u.value:"system"}async function s(){let p=await t.call("cookie_get",{});return typeof p=="string"?p:""}async function r(){let[p,u]=await Promise.all([s(),n()]);return{cursorCookie:p,theme:u}}async function a(p,u){if(p==="cursorCookie"){await t.call("cookie_set",{value:String(u??"")});return}if(p==="theme"){let{settings:f}=await o();await t.call("store_set",{key:p,name:f.name,value:u});return}throw new Error(`writeSetting: unknown setting "${p}"`)}async function i(){let{cache:p}=await o(),u=await t.call("store_get",{key:"data",name:p.name});return je(u)?u.value:null}function c(p,u){let f=null,d=!1;return o().then(({settings:l})=>{d||(f=t.listen($n,h=>{h?.resourceId!==l.resourceId||h?.key!==p||u(h.exists?h.value??null:null)}))},()=>{}),()=>{d=!0,f?.()}}return{openStores:o,readSettings:r,readTheme:n,writeSetting:a,readCachedSnapshot:i,watchSetting:c}}function xn(t){let e=Fe(t),o=Le(t,e);return{bridge:t,...e,...o,...Oe(t,o)}}var Kt=null;function M(){return Kt||(Kt=xn(Ie())),Kt}function Be(t,e){e==null||e==="system"?t.removeAttribute("data-theme"):t.setAttribute("data-theme",String(e))}function We(t,e){let o=!1;t.watchSetting("theme",n=>{o=!0,Be(e,n)}),t.readTheme().then(n=>{o||Be(e,n)},()=>{})}function C(t){let e=Number(t)||0;return e<0?"$-"+(-e).toFixed(2):"$"+e.toFixed(2)}function ot(t){let e=Number(t)||0;return e>=1e9?(e/1e9).toFixed(1)+"B":e>=1e6?(e/1e6).toFixed(1)+"M":e>=1e3?(e/1e3).toFixed(0)+"K":Q(e)}function Q(t){let e=Number(t)||0;return Math.abs(e)<1e21?e.toFixed(0):BigInt(Math.round(e)).toString()}function Ge(t){let e=Number(t)||0;return e<0?"-"+(-e).toFixed(4):e.toFixed(4)}function H(t,e,o=`${e}s`){return`${t} ${t===1?e:o}`}function qe(t){let e=0;for(let o of t)Number.isInteger(o)||(e=Math.max(e,2,bn(o)));return t.map(o=>"$"+o.toFixed(e))}function bn(t){for(let e=0;e<12;e++)if(Math.abs(Math.round(t*10**e)-t*10**e)<1e-9)return e;return 12}var Qt=260,kt={top:8,right:8,left:0,bottom:0},vn=48,kn=30,ze=.1,Tn=5;function Qe(t,e=Qt){let o=kt.left+vn,n=Math.max(o,t-kt.right),s=kt.top,r=Math.max(s,e-kt.bottom-kn);return{left:o,right:n,top:s,bottom:r,width:n-o,height:r-s}}function Je(t,e){let o=t>0?e.width/t:0;return Array.from({length:t},(n,s)=>{let r=e.left+s*o;return{start:r,size:o,centre:r+o/2,barStart:r+o*ze,barWidth:o*(1-2*ze)}})}function Sn(t){for(let e=0;e<12;e++)if(Math.abs(Math.round(t*10**e)-t*10**e)<1e-9)return e;return 12}function Ze(t,e=5){let o=t>0&&Number.isFinite(t)?t:1,n=o/(e-1),s=10**Math.floor(Math.log10(n)),r=[1,2,2.5,5,10].map(c=>c*s).find(c=>c>=n*(1-1e-12)),a=Sn(r),i=[];for(let c=0;;c++){let p=Number((c*r).toFixed(a));if(i.push(p),p>=o*(1-1e-12))break}return i}function Xe(t,e,o=Tn){let n=t.map(u=>{let f=u.centre;return f=Math.max(f,e.left+u.width/2),f=Math.min(f,e.right-u.width/2),{x:f,width:u.width,blank:!u.text}}),s=n.length;if(s===0)return[];let r=[],a=0,i=s-1;if(n[a].blank||r.push({index:a,x:n[a].x}),s===1)return r;let c=n[i].blank?1/0:n[i].x-n[i].width/2,p=n[a].blank?-1/0:n[a].x+n[a].width/2;for(let u=1;u<i;u++){let f=n[u];if(f.blank)continue;let d=f.x-f.width/2,l=f.x+f.width/2;d-p>=o&&c-l>=o&&(r.push({index:u,x:f.x}),p=l)}return n[i].blank||r.push({index:i,x:n[i].x}),r}var Ve=6,Ye=2,J=14;function to({centre:t,stackTop:e,bar:o,box:n,bounds:s}){let r=s.top;if(r+n.height+Ve+Ye<=e){let h=Tt(t-n.width/2,s.left,s.right-n.width);return{side:"above",left:h,top:r,arrow:Tt(t-h,J,n.width-J)}}let a=Ve+Ye,i=o.right+a,c=o.left-a-n.width,p=i+n.width<=s.right,u=c>=s.left,f=p||!u?"right":"left",d=f==="right"?i:c,l=Tt(e-J,r,s.bottom-n.height);return{side:f,left:d,top:l,arrow:Tt(e+J/2-l,J,n.height-J)}}function Tt(t,e,o){return Math.max(e,Math.min(t,Math.max(e,o)))}var Ke=17,wn=8,Cn=4,Dn=1;function eo(t,e,o,n){let s=e.size-2*Dn,r=H(t,"quiet day"),a=[[r,wn],[`${t}d`,Cn]],i=null;for(let[p,u]of a){let f=n(p,"label")+2*u;if(f<=s){i={text:p,rect:{x:e.centre-f/2,y:o-36,width:f,height:Ke,radius:Ke/2},labelY:o-24};break}}let c=n("\xB7\xB7\xB7","dots")<=s?"\xB7\xB7\xB7":"\u22EE";return{fullText:r,pill:i,dots:c,dotsY:o-6}}function Z(t,e,o){return e<=0?o.bottom:o.bottom-t/e*o.height}var oo=t=>String(t).padStart(2,"0");function En(t){return`${t.getFullYear()}-${oo(t.getMonth()+1)}-${oo(t.getDate())}`}function no(t,e=new Date){let o=new Date(e.getTime());return o.setDate(o.getDate()-t),En(o)}function nt(t=new Date){return no(0,t)}var Rn=["January","February","March","April","May","June","July","August","September","October","November","December"];function N(t){let[,e,o]=String(t).split("-").map(Number);return`${Rn[e-1]} ${o}`}function rt(t){return String(t).slice(5)}function Jt(t){return{date:t,byTool:{},byModel:{},byProject:{},totalCostUSD:0,totalTokens:0}}function St(t,e,o=new Date){let n=new Map;for(let r of t??[])n.set(r.date,r);let s=[];for(let r=e-1;r>=0;r--){let a=no(r,o);s.push(n.get(a)??Jt(a))}return s}function st(t){if(!t)return 0;let{inputTokens:e=0,outputTokens:o=0,cacheWriteTokens:n=0,cacheReadTokens:s=0}=t;return e+o+n+s}function ro(t,e=new Date){let o=nt(e).slice(0,7),n=0;for(let s of t??[])typeof s.date=="string"&&s.date.startsWith(o)&&(n+=s.totalCostUSD);return n}function wt(t,e){let o=0,n=0;for(;o<t.length&&n<e.length;){let s=t.codePointAt(o),r=e.codePointAt(n);if(s!==r)return s<r?-1:1;o+=s>65535?2:1,n+=r>65535?2:1}return o<t.length?1:n<e.length?-1:0}var D=["claude","codex","cursor"],R={claude:{label:"Claude Code",color:"#D97757"},codex:{label:"Codex",color:"#2A9D6F"},cursor:{label:"Cursor",color:"#7C6EE8"}};function so(){return Object.fromEntries(D.map(t=>[t,!0]))}var Mn=.01,An=3,Pn=t=>Number(t.toFixed(4));function ao(t,e,o){return o[e]?t.byTool?.[e]?.costUSD??0:0}function io(t,e){return t.map(o=>{let n={date:rt(o.date)},s=0;for(let r of D)n[r]=Pn(ao(o,r,e)),s+=n[r];return n.__total=s,n})}function Nn(t){let e={date:`${t[0].date} \u2013 ${t[t.length-1].date}`,gapCount:t.length};for(let o of D)e[o]=0;return e}function co(t){let e=[],o=[],n=()=>{o.length>=An?e.push(Nn(o)):e.push(...o),o=[]};for(let s of t)s.__total<Mn?o.push(s):(n(),e.push(s));return n(),e}function j(t){return t.gapCount!==void 0}function lo(t,e){let o=0;for(let n of t)for(let s of D)o+=ao(n,s,e);return o}function Zt(t){return j(t)?[{text:`${H(t.gapCount,"quiet day")} \xB7 no activity`}]:D.filter(e=>t[e]>0).map(e=>({tool:e,color:R[e].color,text:`${R[e].label}: ${C(t[e])}`}))}function uo(t){return D.reduce((e,o)=>e+t[o],0)}var In=1;function Xt(t,e,o,n){let s=[],r=0;for(let a of D){let i=t[a],c=Z(r,o,n);r+=i;let p=Z(r,o,n);if(!(i>0))continue;let u=s.length>0?In:0;s.push({tool:a,x:e.barStart,y:p,width:e.barWidth,height:Math.max(0,c-p-u)})}return s}function po(t,e,o){return o===0||t<e.left||t>=e.right?null:Math.min(o-1,Math.floor((t-e.left)/(e.width/o)))}function fo(t,e){let o=[],n=0;for(let s of e){let r=j(s)?s.gapCount:1,a=t[n].date,i=t[n+r-1].date,c;if(j(s))c=`${N(a)} \u2013 ${N(i)}: ${H(r,"quiet day")}, no activity`;else{let p=Zt(s).map(u=>`${R[u.tool].label} ${C(s[u.tool])}`);c=`${N(a)}: ${C(s.__total)}${p.length?"; "+p.join(", "):""}`}o.push({first:n,count:r,key:a,name:c}),n+=r}return o}function _o(t,e,o){return t.findIndex(n=>e.slice(n.first,n.first+n.count).some(s=>s.date===o))}var mo=["inputTokens","outputTokens","cacheWriteTokens","cacheReadTokens","costUSD","unpricedEvents"];function ho(t,e){let o=new Map;for(let n of t){let s=n[e]??{};for(let r of Object.keys(s).sort(wt)){let a=s[r],i=o.get(r);if(!i)o.set(r,Object.fromEntries(mo.map(c=>[c,a[c]??0])));else for(let c of mo)i[c]+=a[c]??0}}return o}function go(t){return[...t].map(([e,o])=>({name:e,...o})).sort((e,o)=>o.costUSD-e.costUSD)}function yo(t){return go(ho(t,"byModel"))}function $o(t){return go(ho(t,"byProject"))}function te(t){return t.reduce((e,o)=>e+o.costUSD,0)}function ee(t){return t.split("/").slice(-2).join("/")}function Ln(t,e){if(t.length===0)return{rows:[],extra:null};if(e)return{rows:t,extra:t.length>1?{kind:"collapse"}:null};let o=t.slice(1);return{rows:t.slice(0,1),extra:o.length>0?{kind:"expand",count:o.length,costUSD:te(o)}:null}}function On(t){return t.kind==="expand"?`Show ${H(t.count,"more project","more projects")}`:"Hide projects"}function xo(t){return{lines:t.map(e=>({key:e.name,label:e.name,unpriced:e.unpricedEvents>0,costText:C(e.costUSD)})),extra:null,totalText:C(te(t))}}function bo(t,e){let o=Ln(t,e);return{lines:o.rows.map(n=>({key:n.name,label:ee(n.name),title:n.name,costText:C(n.costUSD)})),extra:o.extra&&{expand:o.extra.kind==="expand",text:On(o.extra),costText:o.extra.kind==="expand"?C(o.extra.costUSD):""},totalText:C(te(t))}}var oe=["inputTokens","outputTokens","cacheWriteTokens","cacheReadTokens"],To=["Input","Output","Cache write","Cache read","Cost"];function Ct(t){return[...oe.map(e=>ot(t?.[e]??0)),C(t?.costUSD??0)]}function vo(t){return[...t].sort(([e,o],[n,s])=>(s.costUSD??0)-(o.costUSD??0)||wt(e,n))}function So(t,e){let o=(t??[]).find(i=>i.date===e)??Jt(e),n=D.filter(i=>o.byTool?.[i]).map(i=>({key:i,label:R[i].label,color:R[i].color,figures:Ct(o.byTool[i])})),s=vo(Object.entries(o.byModel??{})).map(([i,c])=>({key:i,label:i,unpriced:(c.unpricedEvents??0)>0,figures:Ct(c)})),r=vo(Object.entries(o.byProject??{})).map(([i,c])=>({key:i,label:ee(i),title:i,figures:Ct(c)})),a=Object.fromEntries(oe.map(i=>[i,0]));a.costUSD=0;for(let i of Object.values(o.byTool??{}))for(let c of[...oe,"costUSD"])a[c]+=i[c]??0;return{date:e,title:N(e),totalText:C(o.totalCostUSD??a.costUSD),tokensText:`${ot(st(a))} ${st(a)===1?"token":"tokens"}`,totalFigures:Ct(a),empty:n.length===0,sections:[{key:"tools",title:"By tool",nameHeader:"Tool",lines:n},{key:"models",title:"By model",nameHeader:"Model",lines:s},{key:"projects",title:"By project",nameHeader:"Project",lines:r}]}}function Un(t){return Object.keys(t.byTool??{}).length>0}function ko(t){return t.length===1?N(t[0]):`${N(t[0])} \u2013 ${N(t[t.length-1])}`}function wo(t){let e=[],o=[],n=[],s=()=>{n.length&&e.push({key:n[0],text:ko(n),count:n.length}),n=[]};for(let a of t)if(Un(a)){s();let i=D.filter(c=>a.byTool[c]).map(c=>`${R[c].label} ${C(a.byTool[c].costUSD??0)}`);o.push({date:a.date,text:`${N(a.date)}: ${C(a.totalCostUSD)}; ${i.join(", ")}`})}else n.push(a.date);s();let r=e.reduce((a,i)=>a+i.count,0);return{title:ko(t.map(a=>a.date)),summary:`${H(t.length,"quiet day")}; ${r===t.length?"no activity on any of them":`no activity on ${r} of them`}`,idle:e,active:o}}var Hn=["JAN","FEB","MAR","APR","MAY","JUN","JUL","AUG","SEP","OCT","NOV","DEC"],Co=64,Do=2,jn=1,Fn=1e-9;function Bn(t=new Date){return`TODAY \xB7 ${Hn[t.getMonth()]} ${t.getDate()}`}function Wn(t,e=new Date){if(!t)return null;let o=Date.parse(t.lastRefresh);return Number.isNaN(o)?null:Math.max(0,Math.round((e.getTime()-o)/6e4))}function Eo({refreshing:t,snapshot:e,now:o=new Date}){if(t)return"Refreshing\u2026";if(!e)return"Scanning\u2026";let n=Wn(e,o);return n===null||n===0?"Updated just now":`Updated ${n} min ago`}function at(t,e){return t?.byTool?.[e]?.costUSD??0}function Gn(t){return t==="ok"?null:t==="disabled"||t===void 0?{kind:"connect",text:"Connect \u2192"}:{kind:"reconnect",text:"Reconnect \u2192"}}function qn(t,e=new Date){let o=(t?.rollups??[]).find(n=>n.date===nt(e));return D.map(n=>{let s=o?.byTool?.[n];return{tool:n,label:R[n].label,color:R[n].color,action:n==="cursor"?Gn(t?.cursorStatus??"disabled"):null,tokensText:ot(st(s))+" tok",costText:C(s?.costUSD??0)}})}function zn(t,e){let o=(a,i)=>a.reduce((c,p)=>c+Math.max(Do,p*i),0)+Math.max(0,a.length-1)*jn,n=a=>t.every(i=>o(i,a)<=e+1e-9);if(n(e))return e;let s=0,r=e;for(let a=0;a<60;a++){let i=(s+r)/2;n(i)?s=i:r=i}return s}function Vn(t){return D.filter(e=>at(t,e)>0).map(e=>`${R[e].label} ${C(at(t,e))}`)}function Yn(t,e=new Date,o=Co){let n=St(t,14,e),s=Math.max(Fn,...n.map(c=>c.totalCostUSD)),r=nt(e),a=c=>D.filter(p=>at(c,p)>0),i=zn(n.map(c=>a(c).map(p=>at(c,p)/s)),o);return n.map(c=>{let p=Vn(c),u=p.length?"; "+p.join(", "):"";return{date:c.date,title:`${c.date}: ${C(c.totalCostUSD)}${u}`,name:`${N(c.date)}: ${C(c.totalCostUSD)}${u}`,isToday:c.date===r,segments:a(c).map(f=>({tool:f,color:R[f].color,height:Math.max(Do,at(c,f)/s*i)}))}})}function ne(t){return!!t&&(t.rollups??[]).length===0}function Ro(t,e=new Date,o=Co){let n=t?.rollups??[],s=n.find(a=>a.date===nt(e)),r=Yn(n,e,o);return{heroLabel:Bn(e),todayText:C(s?.totalCostUSD??0),monthText:C(ro(n,e)),tools:qn(t,e),columns:r,firstLabel:rt(r[0].date),lastLabel:rt(r[r.length-1].date),emptyHome:ne(t)}}function Dt(t,e,o){switch(t){case"ArrowLeft":case"ArrowUp":return Math.max(0,e-1);case"ArrowRight":case"ArrowDown":return Math.min(o-1,e+1);case"Home":return 0;case"End":return o-1;default:return null}}var Ao=function(t,e,o,n){var s;e[0]=0;for(var r=1;r<e.length;r++){var a=e[r++],i=e[r]?(e[0]|=a?1:2,o[e[r++]]):e[++r];a===3?n[0]=i:a===4?n[1]=Object.assign(n[1]||{},i):a===5?(n[1]=n[1]||{})[e[++r]]=i:a===6?n[1][e[++r]]+=i+"":a?(s=t.apply(i,Ao(t,i,o,["",null])),n.push(s),i[0]?e[0]|=2:(e[r-2]=0,e[r]=s)):n.push(i)}return n},Mo=new Map;function Po(t){var e=Mo.get(this);return e||(e=new Map,Mo.set(this,e)),(e=Ao(this,e.get(t)||(e.set(t,e=(function(o){for(var n,s,r=1,a="",i="",c=[0],p=function(d){r===1&&(d||(a=a.replace(/^\s*\n\s*|\s*\n\s*$/g,"")))?c.push(0,d,a):r===3&&(d||a)?(c.push(3,d,a),r=2):r===2&&a==="..."&&d?c.push(4,d,0):r===2&&a&&!d?c.push(5,0,!0,a):r>=5&&((a||!d&&r===5)&&(c.push(r,0,a,s),r=6),d&&(c.push(r,d,0,s),r=6)),a=""},u=0;u<o.length;u++){u&&(r===1&&p(),p(u));for(var f=0;f<o[u].length;f++)n=o[u][f],r===1?n==="<"?(p(),c=[c],r=3):a+=n:r===4?a==="--"&&n===">"?(r=1,a=""):a=n+a[0]:i?n===i?i="":a+=n:n==='"'||n==="'"?i=n:n===">"?(p(),r=1):r&&(n==="="?(r=5,s=a,a=""):n==="/"&&(r<5||o[u][f+1]===">")?(p(),r===3&&(c=c[0]),r=c,(c=c[0]).push(2,0,r),r=0):n===" "||n==="	"||n===`
`||n==="\r"?(p(),r=2):a+=n),r===3&&a==="!--"&&(r=4,c=c[0])}return p(),c})(t)),e),arguments,[])).length>1?e:e[0]}var _=Po.bind(_e);function Et(t){let[e,o]=E({width:0,height:0});return xt(()=>{let n=t.current;if(!n)return;let s=()=>o(a=>a.width===n.clientWidth&&a.height===n.clientHeight?a:{width:n.clientWidth,height:n.clientHeight});s();let r=new ResizeObserver(s);return r.observe(n),()=>r.disconnect()},[]),e}var G=null;function No(t,e="axis"){if(!t)return 0;if(!G){G=document.createElement("canvas").getContext("2d");let s=getComputedStyle(document.documentElement).getPropertyValue("--sans").trim();G&&(G.sans=s||"sans-serif")}if(!G)return t.length*6;let o={axis:11,label:10.5,dots:13}[e]??11;G.font=`${o}px ${G.sans}`;let n=e==="dots"?2*[...t].length:0;return G.measureText(t).width+n}function Kn(t){let e=t.closest(".chart-box")??t,o=t.getBoundingClientRect(),n=e.getBoundingClientRect(),s=4;return{left:n.left-o.left+s,right:n.right-o.left-s,top:n.top-o.top+s,bottom:n.bottom-o.top-s}}function Qn({row:t,centre:e,stack:o,bar:n}){let s=O(null);return xt(()=>{let r=s.current;if(!r)return;let a=to({centre:e,stackTop:o,bar:n,box:{width:r.offsetWidth,height:r.offsetHeight},bounds:Kn(r.parentElement)});r.style.left=`${a.left}px`,r.style.top=`${a.top}px`,r.dataset.side=a.side,r.style.setProperty("--arrow",`${a.arrow}px`),r.style.visibility="visible"}),_`<div class="chart-tooltip" ref=${s} style="visibility:hidden" aria-hidden="true">
        <div class="tooltip-date">${t.date}</div>
        ${Zt(t).map(r=>_`<div class="tooltip-item">
                ${r.color&&_`<span class="tooltip-dot" style=${`background:${r.color}`}></span>`}
                <span>${r.text}</span>
            </div>`)}
        <span class="tooltip-arrow"></span>
    </div>`}function Io({rows:t,slots:e,label:o,onOpen:n}){let s=O(null),{width:r}=Et(s),[a,i]=E(null),[c,p]=E(null),[u,f]=E(null),d=Qe(r),l=U(()=>Ze(Math.max(0,...t.map(uo))),[t]),h=qe(l),x=l[l.length-1],$=Je(t.length,d),T=U(()=>Xe(t.map((m,y)=>{let k=j(m)?"":m.date;return{centre:$[y].centre,width:No(k),text:k}}),d),[t,r]),g=U(()=>t.map((m,y)=>j(m)&&$[y]?eo(m.gapCount,$[y],d.bottom,No):null),[t,r]),S=c??a,v=S!==null&&S<t.length?S:null,F=u!==null&&u<t.length?u:t.length-1,Y=m=>{let y=s.current.getBoundingClientRect();i(po(m.clientX-y.left,d,t.length))},K=m=>s.current?.querySelectorAll(".chart-day")[m]?.focus(),L=(m,y)=>{let k=Dt(m.key,y,t.length);k!==null&&(m.preventDefault(),f(k),K(k))},B=m=>{if(g[m])return d.bottom-36;let k=Xt(t[m],$[m],x,d);return k.length?Math.min(...k.map(ct=>ct.y)):d.bottom},b=t.flatMap((m,y)=>Xt(m,$[y],x,d).map(k=>_`<rect
                key=${`${y}-${k.tool}`}
                data-tool=${k.tool}
                x=${k.x}
                y=${k.y}
                width=${k.width}
                height=${k.height}
                fill=${R[k.tool].color}
            />`));return _`<div class="chart" ref=${s} onMouseMove=${Y} onMouseLeave=${()=>i(null)}>
        ${r>0&&_`<svg width=${r} height=${Qt} aria-hidden="true">
            <g class="chart-grid">
                ${l.map(m=>{let y=Z(m,x,d);return _`<line key=${m} x1=${d.left} x2=${d.right} y1=${y} y2=${y} />`})}
            </g>
            <g class="chart-values">
                ${l.map((m,y)=>_`<text key=${m} class="chart-label" x=${d.left-8} y=${Z(m,x,d)} dy="0.355em" text-anchor="end">
                            ${h[y]}
                        </text>`)}
            </g>
            ${v!==null&&_`<rect class="chart-hover" x=${$[v].start} y=${d.top} width=${$[v].size} height=${d.height} />`}
            <g class="chart-bars">${b}</g>
            <line class="chart-axis-line" x1=${d.left} x2=${d.right} y1=${d.bottom} y2=${d.bottom} />
            <g class="chart-categories">
                ${T.map(m=>_`<text key=${m.index} class="chart-label" x=${m.x} y=${d.bottom+8} dy="0.71em" text-anchor="middle">
                            ${t[m.index].date}
                        </text>`)}
            </g>
            <g class="chart-gaps">
                ${g.map((m,y)=>{if(!m)return null;let k=$[y].centre;return _`<g key=${y} class="gap-pill" data-label=${m.fullText}>
                        ${m.pill&&_`<rect x=${m.pill.rect.x} y=${m.pill.rect.y} width=${m.pill.rect.width} height=${m.pill.rect.height} rx=${m.pill.rect.radius} ry=${m.pill.rect.radius} />
                            <text class="gap-label" x=${k} y=${m.pill.labelY}>${m.pill.text}</text>`}
                        <text class="gap-ellipsis" x=${k} y=${m.dotsY}>${m.dots}</text>
                    </g>`})}
            </g>
        </svg>`}
        ${r>0&&_`<div class="chart-days" role="group" aria-label=${o}>
            ${t.map((m,y)=>_`<button
                    key=${e[y]?.key??y}
                    type="button"
                    class="chart-day"
                    data-key=${e[y]?.key}
                    aria-label=${e[y]?.name}
                    tabindex=${y===F?0:-1}
                    style=${`left:${$[y].start}px;top:${d.top}px;width:${$[y].size}px;height:${d.height}px`}
                    onFocus=${()=>{f(y),p(y)}}
                    onBlur=${()=>p(null)}
                    onKeyDown=${k=>L(k,y)}
                    onClick=${()=>n?.(y)}
                ></button>`)}
        </div>`}
        ${v!==null&&_`<${Qn}
            row=${t[v]}
            centre=${$[v].centre}
            stack=${B(v)}
            bar=${{left:$[v].barStart,right:$[v].barStart+$[v].barWidth}}
        />`}
    </div>`}var it="No pricing for this model; cost not counted";function Rt({text:t,className:e="",children:o,...n}){return _`<span class=${`hint ${e}`.trim()} tabindex="0" title=${t} data-hint=${t} ...${n}>${o}</span>`}function re({className:t,title:e,nameHeader:o,table:n,onExtra:s,emptyText:r}){let{lines:a,extra:i,totalText:c}=n;return _`<section class=${t}>
        <h2>${e}</h2>
        <table>
            <thead>
                <tr><th>${o}</th><th>Cost</th></tr>
            </thead>
            <tbody>
                ${a.length===0&&r&&_`<tr class="empty-row" key="__empty"><td colspan="2" class="muted">${r}</td></tr>`}
                ${a.map(p=>_`<tr key=${p.key}>
                        <td title=${p.title}>
                            ${p.title?_`<${Rt} text=${p.title}><span class="cut">${p.label}</span></${Rt}>`:_`<span class="cut">${p.label}</span>`}${p.unpriced&&_`<${Rt} text=${it} className="warn" role="img" aria-label=${it}> ⚠︎</${Rt}>`}
                        </td>
                        <td>${p.costText}</td>
                    </tr>`)}
                ${i&&_`<tr class="expand-row" key="__extra">
                    <td>
                        <button type="button" class="expand-btn" aria-expanded=${!i.expand} onClick=${()=>s(i.expand)}>
                            <span class=${i.expand?"chevron":"chevron open"} aria-hidden="true">▸</span>
                            <span>${i.text}</span>
                        </button>
                    </td>
                    <td>${i.costText}</td>
                </tr>`}
            </tbody>
            <tfoot>
                <tr><td>Total</td><td>${c}</td></tr>
            </tfoot>
        </table>
    </section>`}var Jn="date,tool,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,cost_usd",Lo="text/csv";function Oo(t){let e=[Jn];for(let o of t)for(let n of D){let s=o.byTool?.[n];s&&e.push([o.date,n,Q(s.inputTokens),Q(s.outputTokens),Q(s.cacheWriteTokens),Q(s.cacheReadTokens),Ge(s.costUSD)].join(","))}return e.join(`
`)}function Uo(t){return`token-usage-${t[0].date}-to-${t[t.length-1].date}.csv`}var Zn=1e3;function Ho(t,e=document,o=setTimeout){let n=new Blob([Oo(t)],{type:Lo}),s=URL.createObjectURL(n),r=e.createElement("a");r.href=s,r.download=Uo(t),r.style.display="none",e.body.appendChild(r),r.click(),r.remove(),o(()=>URL.revokeObjectURL(s),Zn)}function Xn({section:t}){return _`<table class="detail-table" data-section=${t.key}>
        <caption>${t.title}</caption>
        <thead>
            <tr>
                <th scope="col">${t.nameHeader}</th>
                ${To.map(e=>_`<th scope="col" key=${e}>${e}</th>`)}
            </tr>
        </thead>
        <tbody>
            ${t.lines.map(e=>_`<tr key=${e.key}>
                    <th scope="row">
                        ${e.color&&_`<span class="dot" style=${`background:${e.color}`}></span>`}
                        <span class="detail-name">${e.label}</span>
                        ${e.unpriced&&_`<span class="warn" role="img" aria-label=${it} title=${it}> ⚠︎</span>`}
                        ${e.title&&e.title!==e.label&&_`<span class="detail-path">${e.title}</span>`}
                    </th>
                    ${e.figures.map((o,n)=>_`<td key=${n}>${o}</td>`)}
                </tr>`)}
        </tbody>
    </table>`}function Mt({title:t,onClose:e,children:o,label:n}){let s=O(null);return P(()=>{s.current?.focus(),s.current?.scrollIntoView?.({block:"nearest"})},[t]),_`<section class="day-detail" ref=${s} tabindex="-1" aria-labelledby="day-detail-title" onKeyDown=${a=>{a.key==="Escape"&&(a.preventDefault(),e())}}>
        <header class="detail-header">
            <div>
                <div class="detail-kind">${n}</div>
                <h2 id="day-detail-title" class="detail-title">${t}</h2>
            </div>
            <button type="button" class="close-btn" aria-label="Close the detail" onClick=${e}>✕</button>
        </header>
        ${o}
    </section>`}function jo({detail:t,onClose:e}){return _`<${Mt} title=${t.title} label="Day detail" onClose=${e}>
        <div class="detail-total">
            <span class="detail-total-cost" data-figure="day-total">${t.totalText}</span>
            <span class="muted" data-figure="day-tokens">${t.tokensText}</span>
        </div>
        ${t.empty?_`<p class="muted detail-empty">No usage on this day.</p>`:t.sections.map(o=>_`<${Xn} key=${o.key} section=${o} />`)}
    </${Mt}>`}function Fo({detail:t,onClose:e,onOpenDay:o}){return _`<${Mt} title=${t.title} label="Quiet days" onClose=${e}>
        <p class="detail-summary">${t.summary}.</p>
        ${t.idle.length>0&&_`<div class="quiet-list" data-list="idle">
            <div class="muted small">No activity</div>
            <ul>
                ${t.idle.map(n=>_`<li key=${n.key}>${n.text}</li>`)}
            </ul>
        </div>`}
        ${t.active.length>0&&_`<div class="quiet-list" data-list="active">
            <div class="muted small">Below one cent, or only hidden tools</div>
            <ul>
                ${t.active.map(n=>_`<li key=${n.date}>
                        <button type="button" class="linkish day-link" onClick=${()=>o(n.date)}>${n.text}</button>
                    </li>`)}
            </ul>
        </div>`}
    </${Mt}>`}function tr(t){return D.filter(e=>(t?.[e]??[]).length>0).map(e=>({tool:e,label:R[e].label,folders:t[e]}))}function Bo(t){return t.length<=1?t.join(""):`${t.slice(0,-1).join(", ")} and ${t[t.length-1]}`}function Wo(t){let e=tr(t);if(e.length===0)return{title:"No usage found",detail:"Zelk found no Claude Code or Codex logs."};let o=e.map(n=>`${n.label} logs in ${Bo(n.folders)}`);return{title:"No usage found",detail:`Zelk looked for ${Bo(o)}.`}}function At({logRoots:t,className:e}){let o=Wo(t);return _`<div class=${`empty-note ${e??""}`.trim()} role="status">
        <div class="empty-title">${o.title}</div>
        <div class="muted">${o.detail}</div>
    </div>`}var se="https://cursor.com",Go=new URL(se).host;function qo(t,e=Go){switch(t){case"ok":return"Connected. Billed usage is syncing.";case"unauthorized":return"Cookie expired or invalid. Paste a fresh one below.";case"error":return`Couldn't reach ${e}. Zelk will retry automatically.`;case"disabled":return"Not connected yet.";default:return""}}function ae(t){return t==="macos"?{devTools:"Press \u2325\u2318I \u2192 Application tab",appearance:"System follows your macOS setting",launch:"Start Zelk automatically in the menu bar"}:{devTools:"Press Ctrl+Shift+I \u2192 Application tab",appearance:"System follows your system setting",launch:"Start Zelk automatically when you log in"}}function zo(t=se,e=null){let o=new URL(t).host;return[[{text:"Open "},{text:`${o}/dashboard`,href:`${t}/dashboard`},{text:", log in"}],[{text:ae(e).devTools}],[{text:`Storage \u2192 Cookies \u2192 https://${o}`}],[{text:"Find WorkosCursorSessionToken, copy its value"}],[{text:"Paste it below and Save"}]]}var Vo=[{value:"system",label:"System"},{value:"light",label:"Light"},{value:"dark",label:"Dark"}],Yo="Reprice all usage with current prices";function Ko(t){let e=/^\d{4}-\d{2}-\d{2}$/.test(t?.updated??"")?`Prices updated ${N(t.updated)}, ${t.updated.slice(0,4)}`:"",o=t?.problem?`can't reach the price list: ${t.problem}`:"";return{updated:e,problem:o}}var ie=Object.freeze({cookieText:"",justSaved:!1,launchAtLogin:!1,themeChoice:"system",prices:"idle"}),er={set:(t,e)=>setTimeout(t,e),clear:t=>clearTimeout(t)};function Qo(t,e,o=er){let n=ie,s=!0,r={cookie:!1,theme:!1,login:!1},a=new Set,i=g=>{s&&(n={...n,...g},e(n))};function c(){t.readSettings().then(({cursorCookie:g,theme:S})=>{r.cookie||i({cookieText:g}),r.theme||i({themeChoice:String(S)})},()=>{}),t.loginItemIsEnabled().then(g=>{r.login||i({launchAtLogin:g})},()=>{})}function p(g){r.cookie=!0,i({cookieText:g})}async function u(){try{await t.writeSetting("cursorCookie",n.cookieText.trim()),await t.requestRefresh()}catch{return}i({justSaved:!0});let g=o.set(()=>{a.delete(g),i({justSaved:!1})},2e3);a.add(g)}function f(g){r.theme=!0,i({themeChoice:g}),t.writeSetting("theme",g).catch(()=>{})}function d(g){return r.login=!0,i({launchAtLogin:g}),(g?t.loginItemEnable():t.loginItemDisable()).catch(()=>i({launchAtLogin:!g}))}async function l(){n.prices==="refreshing"||n.prices==="repricing"||await x("refreshing",()=>t.requestPriceRefresh())}async function h(){n.prices==="offered"&&await x("repricing",()=>t.requestReprice())}async function x(g,S){let v=n.prices;i({prices:g});try{await S()}catch{n.prices===g&&i({prices:v})}}function $(){n.prices==="refreshing"?i({prices:"offered"}):n.prices==="repricing"&&i({prices:"idle"})}function T(){s=!1;for(let g of a)o.clear(g);a.clear()}return{load:c,typeCookie:p,save:u,chooseTheme:f,toggleLogin:d,refreshPrices:l,reprice:h,snapshotArrived:$,dispose:T,state:()=>n}}function Jo(){let[t,e]=E(ie),o=O(null);return o.current||(o.current=Qo(M(),e)),P(()=>(o.current.load(),()=>o.current.dispose()),[]),[t,o.current]}function or({number:t,parts:e}){let o=(n,s)=>{n.preventDefault(),M().openUrl(s).catch(()=>{})};return _`<li>
        <span class="step-badge">${t}</span>
        <span
            >${e.map(n=>n.href?_`<a href=${n.href} onClick=${s=>o(s,n.href)}>${n.text}</a>`:n.text)}</span
        >
    </li>`}function Zo({cursorStatus:t,platform:e,prices:o,lastRefresh:n}){let s=ae(e),[r,a]=Jo(),{cookieText:i,justSaved:c,launchAtLogin:p,themeChoice:u}=r,f=Ko(o);P(()=>a.snapshotArrived(),[n]);let d=l=>{l.preventDefault(),a.save()};return _`<div class="settings">
        <h2>Settings</h2>
        <div class="setting-row cookie-row">
            <label class="setting-name" for="cursor-cookie">Cursor session cookie</label>
            <div class="muted small cursor-status" id="cursor-status">${qo(t)}</div>
            <ol class="cookie-steps">
                ${zo(void 0,e).map((l,h)=>_`<${or} key=${h} number=${h+1} parts=${l} />`)}
            </ol>
            <form class="cookie-input" onSubmit=${d}>
                <input
                    type="password"
                    id="cursor-cookie"
                    name="cursor-cookie"
                    aria-describedby="cursor-status"
                    placeholder="WorkosCursorSessionToken value"
                    autocomplete="off"
                    spellcheck="false"
                    value=${i}
                    onInput=${l=>a.typeCookie(l.currentTarget.value)}
                />
                <button type="submit" class="save-btn">${c?"Saved":"Save"}</button>
            </form>
        </div>
        <div class="setting-row appearance-row">
            <div>
                <div class="setting-name" id="appearance-name">Appearance</div>
                <div class="muted small">${s.appearance}</div>
            </div>
            <div class="controls" role="group" aria-labelledby="appearance-name">
                ${Vo.map(l=>_`<button
                            key=${l.value}
                            type="button"
                            class=${l.value===u?"seg active":"seg"}
                            data-theme-choice=${l.value}
                            aria-pressed=${l.value===u}
                            onClick=${()=>a.chooseTheme(l.value)}
                        >
                            ${l.label}
                        </button>`)}
            </div>
        </div>
        <div class="setting-row launch-row">
            <div>
                <label class="setting-name" for="launch-at-login">Launch at login</label>
                <div class="muted small" id="launch-note">${s.launch}</div>
            </div>
            <input type="checkbox" id="launch-at-login" name="launch-at-login" aria-describedby="launch-note" checked=${p} onChange=${l=>a.toggleLogin(l.currentTarget.checked)} />
        </div>
        <div class="setting-row prices-row">
            <div>
                <div class="setting-name" id="prices-name">Prices</div>
                <div class="muted small" id="prices-updated">${f.updated}</div>
                ${f.problem&&_`<div class="small warn prices-problem" role="status">${f.problem}</div>`}
            </div>
            <div class="controls" role="group" aria-labelledby="prices-name" aria-describedby="prices-updated">
                ${r.prices==="offered"&&_`<button type="button" class="reprice-btn" onClick=${()=>a.reprice()}>${Yo}</button>`}
                <button type="button" class="refresh-prices-btn" onClick=${()=>a.refreshPrices()}>
                    ${r.prices==="refreshing"?"Refreshing\u2026":r.prices==="repricing"?"Repricing\u2026":"Refresh"}
                </button>
            </div>
        </div>
    </div>`}function Pt(){let[t,e]=E(Yt);return P(()=>{let o=!0;return M().appConfig().then(n=>o&&e(n)),()=>{o=!1}},[]),t}function Nt(){let[t,e]=E(null);return P(()=>M().subscribeSnapshot(e),[]),t}var nr=[30,90],rr="No usage in this range";function Xo(){let t=Nt(),e=Pt(),[o,n]=E(30),[s,r]=E(so),[a,i]=E(!1),[c,p]=E(null),u=O(null),f=O(null),d=()=>u.current?.scrollIntoView({behavior:"smooth",block:"start"}),l=b=>p({kind:"day",date:b});P(()=>{let b=[M().listen(bt,d),M().listen(vt,y=>y?.date&&l(y.date))],m=Ne(window.location.hash);return m&&(window.history.replaceState(null,"",window.location.pathname+window.location.search),m.kind==="settings"?setTimeout(d,0):l(m.date)),()=>b.forEach(y=>y())},[]);let h=t?.rollups??[],x=U(()=>St(h,o,new Date),[t,o]),$=U(()=>co(io(x,s)),[x,s]),T=U(()=>fo(x,$),[x,$]),g=U(()=>lo(x,s),[x,s]),S=U(()=>yo(x),[x]),v=U(()=>$o(x),[x]),F=t?rr:null,Y=(b,m)=>r(y=>({...y,[b]:m})),K=b=>{let m=T[b];j($[b])?p({kind:"quiet",from:m.key}):p({kind:"day",date:m.key})},L=()=>{let b=c?.kind==="day"?c.date:c?.from;p(null);let m=_o(T,x,b),y=f.current?.querySelectorAll(".chart-day")??[];(y[m]??y[y.length-1])?.focus()},B=null;if(c?.kind==="day"&&t)B=_`<${jo} detail=${So(h,c.date)} onClose=${L} />`;else if(c?.kind==="quiet"){let b=T.findIndex(m=>m.key===c.from);if(b>=0&&j($[b])){let m=T[b];B=_`<${Fo}
                detail=${wo(x.slice(m.first,m.first+m.count))}
                onClose=${L}
                onOpenDay=${l}
            />`}}return _`<div class="dashboard">
        <header class="dash-header">
            <div>
                <h1>Token usage</h1>
                <div class="muted range-summary">Last ${o} days · ${C(g)}</div>
            </div>
            <div class="controls">
                ${nr.map(b=>_`<button
                            key=${b}
                            type="button"
                            class=${b===o?"seg active":"seg"}
                            data-range=${b}
                            aria-pressed=${b===o}
                            onClick=${()=>n(b)}
                        >
                            ${b}d
                        </button>`)}
                <button type="button" class="seg export-btn" onClick=${()=>Ho(x)}>Export CSV</button>
            </div>
        </header>
        <div class="filters">
            ${D.map(b=>_`<label class="filter" key=${b} data-tool=${b}>
                    <input
                        type="checkbox"
                        checked=${s[b]}
                        onChange=${m=>Y(b,m.currentTarget.checked)}
                    />
                    <span class="dot" style=${`background:${R[b].color}`}></span>
                    <span>${R[b].label}</span>
                </label>`)}
        </div>
        <div class="chart-box" ref=${f}>
            <${Io} rows=${$} slots=${T} label=${`Daily cost, last ${o} days`} onOpen=${K} />
            ${ne(t)&&_`<${At} logRoots=${e.logRoots} className="chart-note" />`}
        </div>
        ${B}
        <div class="tables">
            <${re} className="by-model" title="By model" nameHeader="Model" table=${xo(S)} emptyText=${F} />
            <${re}
                className="by-project"
                title="By project"
                nameHeader="Project"
                table=${bo(v,a)}
                onExtra=${i}
                emptyText=${F}
            />
        </div>
        <div class="settings-anchor" ref=${u}>
            <${Zo}
                cursorStatus=${t?t.cursorStatus:"disabled"}
                platform=${e.platform}
                prices=${t?.prices}
                lastRefresh=${t?.lastRefresh}
            />
        </div>
    </div>`}var sr=15e3;function ar({row:t}){let e=t.action?_`<button
              class=${`reconnect-link ${t.action.kind}`}
              type="button"
              onClick=${()=>M().reconnect().catch(()=>{})}
          >
              ${t.action.text}
          </button>`:_`<span class="muted small">${t.tokensText}</span><span class="tool-cost">${t.costText}</span>`;return _`<div class="tool-row" data-tool=${t.tool}>
        <span class="dot" style=${`background:${t.color}`}></span>
        <span class="tool-name">${t.label}</span>
        <span class="leader"></span>
        ${e}
    </div>`}function ir({column:t,tabStop:e,onKey:o,onFocus:n}){let s=t.isToday?1:.75;return _`<button
        type="button"
        class="bar-col"
        title=${t.title}
        aria-label=${t.name}
        data-date=${t.date}
        tabindex=${e?0:-1}
        onKeyDown=${o}
        onFocus=${n}
        onClick=${()=>M().openDay(t.date).catch(()=>{})}
    >
        ${t.segments.map(r=>_`<span
                    class="bar-seg"
                    data-tool=${r.tool}
                    style=${`height:${r.height}px;background:${r.color};opacity:${s}`}
                ></span>`)}
    </button>`}function tn(){let t=Nt(),e=Pt(),[o,n]=E(!1),[s,r]=E(13),a=O(null),i=Et(a),c=t?.lastRefresh;P(()=>n(!1),[c]),P(()=>{if(!o)return;let l=setTimeout(()=>n(!1),sr);return()=>clearTimeout(l)},[o]);let p=()=>{n(!0),M().requestRefresh().catch(()=>{})},u=new Date,f=Ro(t,u,i.height),d=(l,h)=>{let x=Dt(l.key,h,f.columns.length);x!==null&&(l.preventDefault(),r(x),a.current?.querySelectorAll(".bar-col")[x]?.focus())};return _`<div class="popover">
        <div class="pop-card">
            <section class="pop-section pop-hero">
                <div class="pop-header">
                    <div>
                        <div class="label">${f.heroLabel}</div>
                        <div class="big" data-figure="today">${f.todayText}</div>
                    </div>
                    <div class="right">
                        <div class="label">THIS MONTH</div>
                        <div class="mid" data-figure="month">${f.monthText}</div>
                    </div>
                </div>
            </section>
            <section class="pop-section pop-tools">
                ${f.tools.map(l=>_`<${ar} key=${l.tool} row=${l} />`)}
            </section>
            <section class="pop-section pop-chart-section">
                <div class="muted small" id="strip-caption">Last 14 days</div>
                <div class="bars" ref=${a} role="group" aria-labelledby="strip-caption">
                    ${i.height>0&&f.columns.map((l,h)=>_`<${ir}
                                key=${l.date}
                                column=${l}
                                tabStop=${h===s}
                                onKey=${x=>d(x,h)}
                                onFocus=${()=>r(h)}
                            />`)}
                    ${f.emptyHome&&_`<${At} logRoots=${e.logRoots} className="strip-note" />`}
                </div>
                <div class="bar-labels muted small" aria-hidden="true">
                    <span>${f.firstLabel}</span><span>${f.lastLabel}</span>
                </div>
            </section>
            <footer class="pop-footer">
                <span class="muted small">
                    <span class="status-text">${Eo({refreshing:o,snapshot:t,now:u})}</span>
                    <button
                        type="button"
                        class=${o?"icon-btn spinning":"icon-btn"}
                        title="Refresh now"
                        aria-label="Refresh now"
                        onClick=${p}
                    >
                        ↻
                    </button>
                </span>
                <button type="button" class="linkish" onClick=${()=>M().showDashboard().catch(()=>{})}>
                    Open dashboard ↗
                </button>
            </footer>
        </div>
    </div>`}function cr({view:t}){return P(()=>We(M(),document.documentElement),[]),t==="dashboard"?_`<${Xo} />`:_`<${tn} />`}M();xe(_`<${cr} view=${zt(window.location.search)} />`,document.getElementById("root"));})();
